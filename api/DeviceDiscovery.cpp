/*
 * Finds bridge boards through each driver and test-opens one by serial number. Each driver call
 * runs under the shared driver mutex; enumerateBoards calls enumerateSerials for each driver and
 * tolerates a failing driver unless all of them fail.
 */
#include "api/DeviceDiscovery.h"

#include <cstring>
#include <exception>
#include <stdexcept>

#include "log/Logger.h"

namespace torvex::api {

namespace {

std::runtime_error driverFailure(const BridgeDriver& driver, const char* call, FT_STATUS status) {
    return std::runtime_error(driver.name + ": " + call + " failed (FT_STATUS " + std::to_string(status) + ")");
}

}  // namespace

std::vector<std::string> enumerateSerials(const BridgeDriver& driver, std::mutex& driverMutex) {
    std::lock_guard<std::mutex> guard(driverMutex);
    uint32_t count = 0;
    FT_STATUS status = driver.createDeviceInfoList(&count);
    if (status != FT_OK) throw driverFailure(driver, "FT_CreateDeviceInfoList", status);
    // Zero devices returns before the list is sized, so no info call is made with an empty buffer.
    if (count == 0) return {};

    std::vector<FT_DEVICE_LIST_INFO_NODE> entries(count);
    // Zeroed so a serial field the driver leaves unset reads as empty and is skipped below.
    std::memset(entries.data(), 0, entries.size() * sizeof(FT_DEVICE_LIST_INFO_NODE));
    status = driver.getDeviceInfoList(entries.data(), &count);
    if (status != FT_OK) throw driverFailure(driver, "FT_GetDeviceInfoList", status);

    std::vector<std::string> serials;
    // Bounded by the buffer too, since the second call writes its own count back and may report
    // more devices than were allocated.
    for (uint32_t i = 0; i < count && i < entries.size(); ++i) {
        const char* serial = entries[i].SerialNumber;
        // The driver's text is NUL-terminated; never read past its field.
        std::string text(serial, strnlen(serial, sizeof entries[i].SerialNumber));
        if (!text.empty()) serials.push_back(std::move(text));
    }
    return serials;
}

std::vector<ConnectedBoard> enumerateBoards(const BridgeDrivers& drivers, std::mutex& driverMutex) {
    std::vector<ConnectedBoard> boards;
    std::exception_ptr firstFailure;
    size_t failures = 0;
    const std::vector<const BridgeDriver*> all = drivers.all();
    for (const BridgeDriver* driver : all) {
        try {
            for (std::string& serial : enumerateSerials(*driver, driverMutex)) boards.push_back({std::move(serial), driver});
        } catch (const std::exception& e) {
            log << LogLevel::ERROR << e.what() << "; its boards are not listed" << std::endl;
            if (!firstFailure) firstFailure = std::current_exception();
            ++failures;
        }
    }
    // Two drivers with one failing give the other's boards; both failing throws the first driver's
    // error.
    if (failures == all.size()) std::rethrow_exception(firstFailure);
    return boards;
}

ProbeResult probeOpen(const BridgeDriver& driver, const std::string& serial, std::mutex& driverMutex) {
    std::lock_guard<std::mutex> guard(driverMutex);
    FT_HANDLE handle = nullptr;
    const FT_STATUS status = driver.create(serial.c_str(), FT_OPEN_BY_SERIAL_NUMBER, &handle);
    // A success status without a handle counts as not opened and is reported with status 0.
    if (status == FT_OK && handle != nullptr) {
        driver.close(handle);
        return {true, status};
    }
    return {false, status};
}

}  // namespace torvex::api
