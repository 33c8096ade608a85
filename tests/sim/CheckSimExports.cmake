# Compares the dynamic symbol table of LIBRARY with the driver calls and the
# control API.
set(expected
  FT_AbortPipe FT_Close FT_Create FT_CreateDeviceInfoList FT_EnableGPIO FT_FlushPipe
  FT_GetDeviceInfoList FT_GetOverlappedResult FT_InitializeOverlapped FT_ReadPipeEx
  FT_SetPipeTimeout FT_WriteGPIO FT_WritePipe
  tvsim_advance_clock tvsim_attach tvsim_boot_error tvsim_detach tvsim_get_register
  tvsim_get_stat tvsim_inject tvsim_refuse_open tvsim_reset tvsim_set_fault
  tvsim_set_manual_clock tvsim_set_register tvsim_set_step tvsim_tap)
list(SORT expected)

include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/ReadExports.cmake)
torvex_read_exports(${LIBRARY} exported)
if(NOT exported STREQUAL expected)
  message(FATAL_ERROR "exported symbols differ:\n  exported: ${exported}\n  expected: ${expected}")
endif()
