# Compares the dynamic symbol table of LIBRARY and the declarations of HEADER
# with the list of the C interface.
set(expected
  tv_api_version tv_build_cancel tv_build_close tv_build_open tv_build_start tv_build_status
  tv_build_update tv_close tv_device_id tv_get_read_list tv_get_state tv_last_error
  tv_last_error_code tv_list_devices tv_list_signals tv_load_binary tv_load_project
  tv_max_read_list tv_open tv_pause tv_read_sample tv_read_signal tv_read_signal_sync tv_resume
  tv_set_execution_index tv_set_log_level tv_set_read_list tv_start tv_stop tv_write_completed
  tv_write_raw_signal tv_write_signal)
list(LENGTH expected count)
if(NOT count EQUAL 32)
  message(FATAL_ERROR "the expected list holds ${count} names, not 32")
endif()
list(SORT expected)

include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/ReadExports.cmake)
torvex_read_exports(${LIBRARY} exported)
if(NOT exported STREQUAL expected)
  message(FATAL_ERROR "exported symbols differ from the C interface:\n  exported: ${exported}\n  expected: ${expected}")
endif()

file(READ ${HEADER} header)
string(REGEX MATCHALL "TV_API [^;]*[ *](tv_[a-z_]+)\\(" declarations "${header}")
set(declared)
foreach(d IN LISTS declarations)
  string(REGEX MATCH "tv_[a-z_]+" name "${d}")
  list(APPEND declared ${name})
endforeach()
list(SORT declared)
if(NOT declared STREQUAL expected)
  message(FATAL_ERROR "the header declares a different set:\n  declared: ${declared}\n  expected: ${expected}")
endif()
message(STATUS "exports and header match the 32 functions")
