// A bridge driver library that is there but cannot serve: built once without
// FT_GetOverlappedResult, once with an enumeration that always fails.
#include "torvexsim/ft_driver.h"

namespace {
constexpr FT_STATUS kOtherError = 32;
}

extern "C" {

FT_STATUS FT_CreateDeviceInfoList(uint32_t*) { return kOtherError; }
FT_STATUS FT_GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE*, uint32_t*) { return kOtherError; }
FT_STATUS FT_Create(const void*, uint32_t, FT_HANDLE*) { return FT_DEVICE_NOT_FOUND; }
FT_STATUS FT_Close(FT_HANDLE) { return FT_INVALID_HANDLE; }
FT_STATUS FT_EnableGPIO(FT_HANDLE, uint32_t, uint32_t) { return FT_INVALID_HANDLE; }
FT_STATUS FT_WriteGPIO(FT_HANDLE, uint32_t, uint32_t) { return FT_INVALID_HANDLE; }
FT_STATUS FT_SetPipeTimeout(FT_HANDLE, uint8_t, uint32_t) { return FT_INVALID_HANDLE; }
FT_STATUS FT_InitializeOverlapped(FT_HANDLE, FT_OVERLAPPED*) { return FT_INVALID_HANDLE; }
FT_STATUS FT_ReadPipeEx(FT_HANDLE, uint8_t, uint8_t*, uint32_t, uint32_t*, FT_OVERLAPPED*) { return FT_INVALID_HANDLE; }
#ifndef TORVEX_LACK_A_CALL
FT_STATUS FT_GetOverlappedResult(FT_HANDLE, FT_OVERLAPPED*, uint32_t*, int) { return FT_INVALID_HANDLE; }
#endif
FT_STATUS FT_WritePipe(FT_HANDLE, uint8_t, uint8_t*, uint32_t, uint32_t*, FT_OVERLAPPED*) { return FT_INVALID_HANDLE; }
FT_STATUS FT_AbortPipe(FT_HANDLE, uint8_t) { return FT_INVALID_HANDLE; }
FT_STATUS FT_FlushPipe(FT_HANDLE, uint8_t) { return FT_INVALID_HANDLE; }
}
