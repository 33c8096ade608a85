#include "api/DeviceDiscovery.h"

#include <cstring>
#include <stdexcept>

#include "torvexsim/ft_driver.h"

namespace torvex::api {

std::vector<std::string> enumerateSerials(std::mutex& driverMutex) {
    std::lock_guard<std::mutex> guard(driverMutex);
    uint32_t count = 0;
    if (FT_CreateDeviceInfoList(&count) != FT_OK) throw std::runtime_error("FT_CreateDeviceInfoList failed");
    if (count == 0) return {};

    std::vector<FT_DEVICE_LIST_INFO_NODE> entries(count);
    std::memset(entries.data(), 0, entries.size() * sizeof(FT_DEVICE_LIST_INFO_NODE));
    if (FT_GetDeviceInfoList(entries.data(), &count) != FT_OK) throw std::runtime_error("FT_GetDeviceInfoList failed");

    std::vector<std::string> serials;
    for (uint32_t i = 0; i < count && i < entries.size(); ++i) {
        const char* serial = entries[i].SerialNumber;
        // The driver's text is NUL-terminated; never read past its field.
        std::string text(serial, strnlen(serial, sizeof entries[i].SerialNumber));
        if (!text.empty()) serials.push_back(std::move(text));
    }
    return serials;
}

ProbeResult probeOpen(const std::string& serial, std::mutex& driverMutex) {
    std::lock_guard<std::mutex> guard(driverMutex);
    FT_HANDLE handle = nullptr;
    const FT_STATUS status = FT_Create(serial.c_str(), FT_OPEN_BY_SERIAL_NUMBER, &handle);
    if (status == FT_OK && handle != nullptr) {
        FT_Close(handle);
        return {true, status};
    }
    return {false, status};
}

}  // namespace torvex::api
