// The device functions: each checks its handle, then its arguments in order,
// then hands the work to the session.
#include <cmath>
#include <memory>

#include "api/CallFrame.h"
#include "api/DeviceDiscovery.h"
#include "api/DeviceSession.h"
#include "torvexpy.h"

using namespace torvex;
using namespace torvex::api;

namespace {

// Treats NULL and the empty string alike.
bool missing(const char* text) { return text == nullptr || *text == '\0'; }

}  // namespace

extern "C" {

// ---- devices ----

int tv_list_devices(char* dst, int dst_len) {
    // Serials of every driver's boards, one per line; a driver that fails is logged and skipped
    // unless all fail.
    return guarded([&] {
        std::vector<std::string> serials;
        for (ConnectedBoard& board : enumerateBoards(BridgeDrivers::system(), ftApiMutex())) {
            serials.push_back(std::move(board.serial));
        }
        return copyText(joinList(serials), dst, dst_len);
    });
}

void* tv_open(const char* serial) {
    return guardedHandle([&]() -> void* {
        // The session is opened, and may throw, before it is added, so a failed open registers no
        // handle.
        if (missing(serial)) throw Error(Status::InvalidArgument, "serial number is empty");
        return deviceRegistry().add(DeviceSession::open(serial, BridgeDrivers::system(), ftApiMutex()));
    });
}

// The serial the session was opened with, under copyText's needed-length rule.
int tv_device_id(void* device, char* dst, int dst_len) {
    return withDevice(device, [&](DeviceSession& session) { return copyText(session.serial(), dst, dst_len); });
}

int tv_close(void* device) {
    return guarded([&] {
        // Removed from the registry first, so no new call can resolve the handle while close runs.
        std::shared_ptr<DeviceSession> session = deviceRegistry().remove(device);
        if (!session) return fail(Status::InvalidHandle, "invalid device handle");
        // Calls still waiting on the board fail now; the last of them to
        // return releases the session.
        session->close();
        return TV_OK;
    });
}

// ---- design ----

int tv_load_binary(void* device, const char* binary_path, const char* interface_path) {
    return withDevice(device, [&](DeviceSession& session) {
        // Only NULL is refused; empty paths reach the session as given.
        if (!binary_path || !interface_path)
            return fail(Status::InvalidArgument, "binary_path and interface_path are required");
        // The session stays alive for the whole load even if another thread closes the handle
        // meanwhile.
        session.loadBinary(binary_path, interface_path);
        return TV_OK;
    });
}

int tv_load_project(void* device, const char* project_dir) {
    return withDevice(device, [&](DeviceSession& session) {
        // Only NULL is refused here; an empty directory reaches loadProject.
        if (!project_dir) return fail(Status::InvalidArgument, "project_dir is required");
        session.loadProject(project_dir);
        return TV_OK;
    });
}

int tv_list_signals(void* device, char* dst, int dst_len) {
    // One line per entry of the session's signal table.
    return withDevice(device,
                      [&](DeviceSession& session) { return copyText(joinList(session.signalTable()), dst, dst_len); });
}

// ---- run control ----

int tv_start(void* device) {
    return withDevice(device, [&](DeviceSession& session) {
        // A start programs the list afresh and restarts the board's time.
        session.endCapture(CaptureState::ReadListChanged);
        session.controller().start();
        return TV_OK;
    });
}

int tv_stop(void* device) {
    return withDevice(device, [&](DeviceSession& session) {
        // The capture ends before the board stops, with a state naming the reason, so a capture
        // reader sees BoardStopped rather than a bare end.
        session.endCapture(CaptureState::BoardStopped);
        session.controller().stop();
        return TV_OK;
    });
}

int tv_pause(void* device) {
    return withDevice(device, [&](DeviceSession& session) {
        // Pausing also ends the capture; resume starts none, so reading again needs a new capture.
        session.endCapture(CaptureState::BoardPaused);
        session.controller().pause();
        return TV_OK;
    });
}

int tv_resume(void* device) {
    return withDevice(device, [&](DeviceSession& session) {
        // Resume leaves the capture slot untouched.
        session.controller().resume();
        return TV_OK;
    });
}

int tv_set_execution_index(void* device, int index) {
    return withDevice(device, [&](DeviceSession& session) {
        if (index < 0 || index > 7) return fail(Status::InvalidArgument, "execution index must be 0..7");
        session.controller().setExecutionIndex(static_cast<unsigned>(index));
        return TV_OK;
    });
}

int tv_get_state(void* device, int* state, double* boot_progress, double* elapsed_seconds) {
    return withDevice(device, [&](DeviceSession& session) {
        // Each output pointer may be NULL to skip that value.
        const HILDeviceController::StateReport report = session.controller().getState();
        if (state) *state = static_cast<int>(report.state);
        if (boot_progress) *boot_progress = report.bootProgress;
        if (elapsed_seconds) *elapsed_seconds = report.elapsed;
        return TV_OK;
    });
}

// ---- signals ----

int tv_write_signal(void* device, const char* name, double value) {
    return withDevice(device, [&](DeviceSession& session) {
        if (!name) return fail(Status::InvalidArgument, "signal name is required");
        session.writeSignal(name, value);
        return TV_OK;
    });
}

int tv_write_raw_signal(void* device, const char* name, unsigned raw) {
    return withDevice(device, [&](DeviceSession& session) {
        if (!name) return fail(Status::InvalidArgument, "signal name is required");
        // The name is checked against the design here, before the controller's raw write.
        session.requireSignal(name);
        session.controller().writeRawSignal(name, raw);
        return TV_OK;
    });
}

int tv_write_completed(void* device, int* completed) {
    // 1 when the controller reports its write operations completed, else 0.
    return withDevice(device, [&](DeviceSession& session) {
        if (!completed) return fail(Status::InvalidArgument, "completed is required");
        *completed = session.controller().writeOperationsCompleted() ? 1 : 0;
        return TV_OK;
    });
}

int tv_read_signal(void* device, const char* name, double* value) {
    return withDevice(device, [&](DeviceSession& session) {
        if (!name || !value) return fail(Status::InvalidArgument, "name and value are required");
        // Answers from the session's cache, which holds only read-list signals; any other name is
        // NotFound.
        if (!session.cache().value(name, *value))
            return fail(Status::NotFound, std::string("signal is not in the read list: ") + name);
        return TV_OK;
    });
}

int tv_read_signal_sync(void* device, const char* name, double timeout_s, double* value) {
    return withDevice(device, [&](DeviceSession& session) {
        if (!name || !value) return fail(Status::InvalidArgument, "name and value are required");
        // Same NaN and negative checks as the capture deadline, but no cap here: the timeout goes
        // to the controller as given.
        if (std::isnan(timeout_s) || timeout_s < 0)
            return fail(Status::InvalidArgument, "timeout must be a number of seconds \xE2\x89\xA5 0");
        session.requireSignal(name);
        // A false return means no answer in time and is reported as Failed.
        if (!session.controller().readSignalSync(name, timeout_s, *value))
            return fail(Status::Failed, std::string("the device did not answer a read of ") + name);
        return TV_OK;
    });
}

// ---- read list and samples ----

int tv_set_read_list(void* device, const char* names, int count, unsigned sampling_index) {
    return withDevice(device, [&](DeviceSession& session) {
        // The cast turns a negative count into a huge value, so negatives fail the same bound.
        if (static_cast<unsigned>(count) > TV_MAX_READ_LIST)
            return fail(Status::InvalidArgument, "read list holds at most 14 signals");
        if (sampling_index > 15u) return fail(Status::InvalidArgument, "sampling index must be 0..15");
        // NULL names give an empty list whatever the count.
        session.setReadList(unpackNames(names, count), sampling_index);
        return TV_OK;
    });
}

int tv_get_read_list(void* device, char* dst, int dst_len) {
    return withDevice(device,
                      [&](DeviceSession& session) { return copyText(joinList(session.cache().names()), dst, dst_len); });
}

int tv_read_sample(void* device, double* values, int capacity, double* sample_time, uint64_t* sample_count) {
    return withDevice(device, [&](DeviceSession& session) {
        // Capacity may be 0; the int returned is copySample's result, and the time and count
        // pointers pass through as given.
        if (!values || capacity < 0) return fail(Status::InvalidArgument, "values buffer is required");
        return static_cast<int>(
            session.cache().copySample(values, static_cast<size_t>(capacity), sample_time, sample_count));
    });
}

}  // extern "C"
