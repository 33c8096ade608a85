// The driver calls of the virtual bridge, with C linkage.

#include <cstring>
#include <string>

#include "sim/BridgeRegistry.h"
#include "torvexsim/ft_driver.h"

using torvex::sim::Bridge;
using torvex::sim::BridgeRegistry;

namespace {

// No exception may leave a driver call; the only one possible is running out
// of memory, which a real bridge would report as an I/O failure.
template <class Body>
FT_STATUS guarded(Body&& body) noexcept {
    // Any exception, of any type, becomes FT_IO_ERROR, so nothing crosses into C callers.
    try {
        return body();
    } catch (...) {
        return FT_IO_ERROR;
    }
}

// Looks the handle up in the registry. An unknown or closed handle gives FT_INVALID_HANDLE and
// body is never called; otherwise body gets the bridge and the id resolve returned.
template <class Body>
FT_STATUS withBridge(FT_HANDLE handle, Body&& body) noexcept {
    return guarded([&] {
        auto resolved = BridgeRegistry::instance().resolve(handle);
        // The cast gives both returns of the lambda the same type, FT_STATUS, as its return-type
        // deduction requires.
        if (!resolved.bridge) return static_cast<FT_STATUS>(FT_INVALID_HANDLE);
        return body(*resolved.bridge, resolved.id);
    });
}

}  // namespace

extern "C" {

FT_STATUS FT_CreateDeviceInfoList(uint32_t* count) {
    // Null pointers are refused before guarded, so nothing is dereferenced.
    if (!count) return FT_INVALID_PARAMETER;
    return guarded([&] {
        *count = BridgeRegistry::instance().takeSnapshot();
        return static_cast<FT_STATUS>(FT_OK);
    });
}

FT_STATUS FT_GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* list, uint32_t* count) {
    if (!list || !count) return FT_INVALID_PARAMETER;
    return guarded([&] {
        *count = BridgeRegistry::instance().copySnapshot(list);
        return static_cast<FT_STATUS>(FT_OK);
    });
}

FT_STATUS FT_Create(const void* arg, uint32_t flags, FT_HANDLE* handle) {
    // Only opening by serial number is accepted; any other flag is FT_INVALID_PARAMETER.
    if (!arg || !handle || flags != FT_OPEN_BY_SERIAL_NUMBER) return FT_INVALID_PARAMETER;
    *handle = nullptr;
    // *handle was cleared above, so the length refusal below leaves it NULL.
    const char* serial = static_cast<const char*>(arg);
    // strnlen reads at most one byte past the limit, so a longer or unterminated string is not
    // scanned further. An over-long serial gets FT_DEVICE_NOT_FOUND, not a parameter error.
    if (strnlen(serial, BridgeRegistry::kMaxSerialLength + 1) > BridgeRegistry::kMaxSerialLength)
        return FT_DEVICE_NOT_FOUND;
    return guarded([&] { return BridgeRegistry::instance().open(serial, handle); });
}

// The handle is not resolved here; the registry's close decides the status for an unknown handle.
FT_STATUS FT_Close(FT_HANDLE handle) {
    return guarded([&] { return BridgeRegistry::instance().close(handle); });
}

FT_STATUS FT_EnableGPIO(FT_HANDLE handle, uint32_t mask, uint32_t direction) {
    return withBridge(handle, [&](Bridge& b, uint64_t id) { return b.enableGpio(id, mask, direction); });
}

FT_STATUS FT_WriteGPIO(FT_HANDLE handle, uint32_t mask, uint32_t data) {
    return withBridge(handle, [&](Bridge& b, uint64_t id) { return b.writeGpio(id, mask, data); });
}

FT_STATUS FT_SetPipeTimeout(FT_HANDLE handle, uint8_t pipe, uint32_t timeout_ms) {
    return withBridge(handle, [&](Bridge& b, uint64_t id) { return b.setPipeTimeout(id, pipe, timeout_ms); });
}

FT_STATUS FT_InitializeOverlapped(FT_HANDLE handle, FT_OVERLAPPED* overlapped) {
    return withBridge(handle, [&](Bridge& b, uint64_t id) { return b.initializeOverlapped(id, overlapped); });
}

FT_STATUS FT_ReadPipeEx(FT_HANDLE handle, uint8_t pipe, uint8_t* buffer, uint32_t length, uint32_t* transferred,
                        FT_OVERLAPPED* overlapped) {
    // The pointers pass through unchecked; their checks belong to the bridge.
    return withBridge(handle, [&](Bridge& b, uint64_t id) {
        return b.queueRead(id, pipe, buffer, length, transferred, overlapped);
    });
}

FT_STATUS FT_GetOverlappedResult(FT_HANDLE handle, FT_OVERLAPPED* overlapped, uint32_t* transferred, int wait) {
    // Any nonzero wait means a blocking wait.
    return withBridge(handle,
                      [&](Bridge& b, uint64_t id) { return b.readResult(id, overlapped, transferred, wait != 0); });
}

FT_STATUS FT_WritePipe(FT_HANDLE handle, uint8_t pipe, uint8_t* buffer, uint32_t length, uint32_t* transferred,
                       FT_OVERLAPPED* overlapped) {
    // This test comes before the handle is resolved, so an overlapped write is refused even with
    // an invalid handle.
    if (overlapped) return FT_INVALID_PARAMETER;  // writes are synchronous only
    return withBridge(handle, [&](Bridge& b, uint64_t id) { return b.write(id, pipe, buffer, length, transferred); });
}

FT_STATUS FT_AbortPipe(FT_HANDLE handle, uint8_t pipe) {
    return withBridge(handle, [&](Bridge& b, uint64_t id) { return b.abortPipe(id, pipe); });
}

FT_STATUS FT_FlushPipe(FT_HANDLE handle, uint8_t pipe) {
    return withBridge(handle, [&](Bridge& b, uint64_t id) { return b.flushPipe(id, pipe); });
}

}  // extern "C"
