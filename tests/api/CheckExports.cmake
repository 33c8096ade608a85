# Compares the dynamic symbol table of LIBRARY with the C interface: exactly the
# 32 tv_* functions HEADER declares, plus the tvx_ extensions EXTENSION_HEADERS
# (a ;-list) declare, and nothing else.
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
set(extensions
  tvx_set_log_callback tvx_signal_type
  tvx_capture_close tvx_capture_gaps tvx_capture_open tvx_capture_read tvx_capture_signals tvx_capture_stats
  tvx_capture_stop tvx_capture_triggers tvx_capture_wait)
list(SORT extensions)

include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/ReadExports.cmake)
torvex_read_exports(${LIBRARY} exported)
set(all ${expected} ${extensions})
list(SORT all)
if(NOT exported STREQUAL all)
  message(FATAL_ERROR "exported symbols differ from the C interface:\n  exported: ${exported}\n  expected: ${all}")
endif()

# The sorted names `macro` declares in the files `headers`.
function(declared_names headers macro prefix out)
  set(names)
  foreach(header IN LISTS headers)
    file(READ ${header} text)
    string(REGEX MATCHALL "${macro} [^;]*[ *](${prefix}[a-z_]+)\\(" declarations "${text}")
    foreach(d IN LISTS declarations)
      string(REGEX MATCH "${prefix}[a-z_]+\\($" name "${d}")
      string(REGEX REPLACE "\\($" "" name "${name}")
      list(APPEND names ${name})
    endforeach()
  endforeach()
  list(SORT names)
  set(${out} ${names} PARENT_SCOPE)
endfunction()

declared_names("${HEADER}" TV_API tv_ declared)
if(NOT declared STREQUAL expected)
  message(FATAL_ERROR "the header declares a different set:\n  declared: ${declared}\n  expected: ${expected}")
endif()
declared_names("${EXTENSION_HEADERS}" TVX_API tvx_ declared)
if(NOT declared STREQUAL extensions)
  message(FATAL_ERROR "the extension headers declare a different set:\n  declared: ${declared}\n  expected: ${extensions}")
endif()
message(STATUS "exports and headers match the 32 functions and the extensions")
