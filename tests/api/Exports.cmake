# What libtorvexpy.so exports (read by cmake/CheckExports.cmake): the 32 tv_*
# functions of the C interface and the tvx_ extensions, each set exactly as
# its headers declare it.
set(groups tv tvx)
set(tv_names
  tv_api_version tv_build_cancel tv_build_close tv_build_open tv_build_start tv_build_status
  tv_build_update tv_close tv_device_id tv_get_read_list tv_get_state tv_last_error
  tv_last_error_code tv_list_devices tv_list_signals tv_load_binary tv_load_project
  tv_max_read_list tv_open tv_pause tv_read_sample tv_read_signal tv_read_signal_sync tv_resume
  tv_set_execution_index tv_set_log_level tv_set_read_list tv_start tv_stop tv_write_completed
  tv_write_raw_signal tv_write_signal)
set(tv_count 32)
set(tv_headers ${SOURCE_DIR}/include/torvexpy.h)
set(tv_macro TV_API)
set(tv_prefix tv_)
set(tvx_names
  tvx_set_log_callback tvx_signal_type
  tvx_capture_close tvx_capture_gaps tvx_capture_open tvx_capture_read tvx_capture_signals tvx_capture_stats
  tvx_capture_stop tvx_capture_triggers tvx_capture_wait)
set(tvx_headers
  ${SOURCE_DIR}/include/torvexpy_signals.h ${SOURCE_DIR}/include/torvexpy_log.h ${SOURCE_DIR}/include/torvexpy_capture.h)
set(tvx_macro TVX_API)
set(tvx_prefix tvx_)
