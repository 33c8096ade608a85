#include <cmath>

#include "api/CallFrame.h"
#include "api/DeviceSession.h"
#include "torvexpy.h"

using namespace torvex;
using namespace torvex::api;

namespace {

[[noreturn]] void notAvailableYet() { throw Error(Status::Failed, "board sessions are not available in this build"); }

bool missing(const char* text) { return text == nullptr || *text == '\0'; }

}  // namespace

extern "C" {

int tv_list_devices(char*, int) {
    return guarded([]() -> int { notAvailableYet(); });
}

void* tv_open(const char* serial) {
    return guardedHandle([&]() -> void* {
        if (missing(serial)) throw Error(Status::InvalidArgument, "serial number is empty");
        notAvailableYet();
    });
}

int tv_device_id(void* device, char* dst, int dst_len) {
    return withDevice(device, [&](DeviceSession& session) { return copyText(session.serial(), dst, dst_len); });
}

int tv_close(void* device) {
    return guarded([&] {
        if (!deviceRegistry().remove(device)) return fail(Status::InvalidHandle, "invalid device handle");
        delete static_cast<DeviceSession*>(device);
        return 0;
    });
}

int tv_load_binary(void* device, const char* binary_path, const char* interface_path) {
    return withDevice(device, [&](DeviceSession&) -> int {
        if (!binary_path || !interface_path)
            return fail(Status::InvalidArgument, "binary_path and interface_path are required");
        notAvailableYet();
    });
}

int tv_load_project(void* device, const char* project_dir) {
    return withDevice(device, [&](DeviceSession&) -> int {
        if (!project_dir) return fail(Status::InvalidArgument, "project_dir is required");
        notAvailableYet();
    });
}

int tv_list_signals(void* device, char*, int) {
    return withDevice(device, [&](DeviceSession&) -> int { notAvailableYet(); });
}

int tv_start(void* device) {
    return withDevice(device, [&](DeviceSession&) -> int { notAvailableYet(); });
}

int tv_stop(void* device) {
    return withDevice(device, [&](DeviceSession&) -> int { notAvailableYet(); });
}

int tv_pause(void* device) {
    return withDevice(device, [&](DeviceSession&) -> int { notAvailableYet(); });
}

int tv_resume(void* device) {
    return withDevice(device, [&](DeviceSession&) -> int { notAvailableYet(); });
}

int tv_set_execution_index(void* device, int index) {
    return withDevice(device, [&](DeviceSession&) -> int {
        if (index < 0 || index > 7) return fail(Status::InvalidArgument, "execution index must be 0..7");
        notAvailableYet();
    });
}

int tv_get_state(void* device, int*, double*, double*) {
    return withDevice(device, [&](DeviceSession&) -> int { notAvailableYet(); });
}

int tv_write_signal(void* device, const char* name, double) {
    return withDevice(device, [&](DeviceSession&) -> int {
        if (!name) return fail(Status::InvalidArgument, "signal name is required");
        notAvailableYet();
    });
}

int tv_write_raw_signal(void* device, const char* name, unsigned) {
    return withDevice(device, [&](DeviceSession&) -> int {
        if (!name) return fail(Status::InvalidArgument, "signal name is required");
        notAvailableYet();
    });
}

int tv_write_completed(void* device, int* completed) {
    return withDevice(device, [&](DeviceSession&) -> int {
        if (!completed) return fail(Status::InvalidArgument, "completed is required");
        notAvailableYet();
    });
}

int tv_read_signal(void* device, const char* name, double* value) {
    return withDevice(device, [&](DeviceSession&) -> int {
        if (!name || !value) return fail(Status::InvalidArgument, "name and value are required");
        notAvailableYet();
    });
}

int tv_read_signal_sync(void* device, const char* name, double timeout_s, double* value) {
    return withDevice(device, [&](DeviceSession&) -> int {
        if (!name || !value) return fail(Status::InvalidArgument, "name and value are required");
        if (std::isnan(timeout_s) || timeout_s < 0)
            return fail(Status::InvalidArgument, "timeout must be a number of seconds \xE2\x89\xA5 0");
        notAvailableYet();
    });
}

int tv_set_read_list(void* device, const char*, int count, unsigned sampling_index) {
    return withDevice(device, [&](DeviceSession&) -> int {
        if (static_cast<unsigned>(count) > 14u)
            return fail(Status::InvalidArgument, "read list holds at most 14 signals");
        if (sampling_index > 15u) return fail(Status::InvalidArgument, "sampling index must be 0..15");
        notAvailableYet();
    });
}

int tv_get_read_list(void* device, char*, int) {
    return withDevice(device, [&](DeviceSession&) -> int { notAvailableYet(); });
}

int tv_read_sample(void* device, double* values, int capacity, double*, uint64_t*) {
    return withDevice(device, [&](DeviceSession&) -> int {
        if (!values || capacity < 0) return fail(Status::InvalidArgument, "values buffer is required");
        notAvailableYet();
    });
}

}  // extern "C"
