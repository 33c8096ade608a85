# What libtorvexsim.so exports (read by cmake/CheckExports.cmake): the bridge
# driver calls and the control API, the latter exactly as tvsim.h declares it.
set(groups driver tvsim)
set(driver_names
  FT_AbortPipe FT_Close FT_Create FT_CreateDeviceInfoList FT_EnableGPIO FT_FlushPipe
  FT_GetDeviceInfoList FT_GetOverlappedResult FT_InitializeOverlapped FT_ReadPipeEx
  FT_SetPipeTimeout FT_WriteGPIO FT_WritePipe)
set(tvsim_names
  tvsim_advance_clock tvsim_attach tvsim_boot_error tvsim_detach tvsim_get_register
  tvsim_get_stat tvsim_inject tvsim_refuse_open tvsim_reset tvsim_set_fault
  tvsim_set_manual_clock tvsim_set_register tvsim_set_step tvsim_tap)
set(tvsim_headers ${SOURCE_DIR}/sim/include/torvexsim/tvsim.h)
set(tvsim_macro TVSIM_EXPORT)
set(tvsim_prefix tvsim_)
