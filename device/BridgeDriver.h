#pragma once

#include <chrono>
#include <string>

#include "torvexsim/ft_driver.h"

namespace torvex {

// One USB bridge driver library's calls, resolved at run time. Boards are
// reached through the vendor's library and through the virtual bridge side by
// side, so the device code never calls a driver function by its linked name.
struct BridgeDriver {
    std::string name;  // the library's file name, for messages
    // How long the board takes to follow a change of its boot line.
    std::chrono::milliseconds bootLineSettle{100};

    decltype(&::FT_CreateDeviceInfoList) createDeviceInfoList = nullptr;
    decltype(&::FT_GetDeviceInfoList) getDeviceInfoList = nullptr;
    decltype(&::FT_Create) create = nullptr;
    decltype(&::FT_Close) close = nullptr;
    decltype(&::FT_EnableGPIO) enableGpio = nullptr;
    decltype(&::FT_WriteGPIO) writeGpio = nullptr;
    decltype(&::FT_SetPipeTimeout) setPipeTimeout = nullptr;
    decltype(&::FT_InitializeOverlapped) initializeOverlapped = nullptr;
    decltype(&::FT_ReadPipeEx) readPipeEx = nullptr;
    decltype(&::FT_GetOverlappedResult) getOverlappedResult = nullptr;
    decltype(&::FT_WritePipe) writePipe = nullptr;
    decltype(&::FT_AbortPipe) abortPipe = nullptr;
    decltype(&::FT_FlushPipe) flushPipe = nullptr;
};

}  // namespace torvex
