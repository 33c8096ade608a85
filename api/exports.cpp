// The exported functions come from torvex_api, linked in whole.
