#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "sim/Bridge.h"
#include "torvexsim/ft_driver.h"

namespace torvex::sim {

// The process's virtual bridges in attach order, and the open handles. A
// handle keeps its bridge alive after a detach, so calls through it fail
// cleanly with an I/O error instead of touching freed memory. Lock order:
// the registry's lock, then a bridge's; a bridge never calls back.
class BridgeRegistry {
public:
    static constexpr size_t kMaxSerialLength = 15;

    // Lives as long as the process: driver calls from threads still running
    // at exit must not meet a destroyed registry.
    static BridgeRegistry& instance();

    // Control side; TVSIM_* codes.
    int attach(const std::string& serial);
    int detach(const std::string& serial);
    void detachAll();
    std::shared_ptr<Bridge> find(const std::string& serial);

    // Driver side.
    uint32_t takeSnapshot();
    // Copies the last snapshot (taken now if there is none); returns its size.
    uint32_t copySnapshot(FT_DEVICE_LIST_INFO_NODE* list);
    FT_STATUS open(const std::string& serial, FT_HANDLE* handle);
    FT_STATUS close(FT_HANDLE handle);

    struct Resolved {
        std::shared_ptr<Bridge> bridge;  // null for an unknown handle
        uint64_t id = 0;
    };
    Resolved resolve(FT_HANDLE handle);

private:
    BridgeRegistry() = default;
    std::vector<std::shared_ptr<Bridge>>::iterator findAttached(const std::string& serial);
    void takeSnapshotLocked();

    std::mutex mutex_;
    std::vector<std::shared_ptr<Bridge>> attached_;
    std::unordered_map<uint64_t, std::shared_ptr<Bridge>> handles_;
    uint64_t handlesIssued_ = 0;
    uint32_t attachCount_ = 0;
    std::vector<FT_DEVICE_LIST_INFO_NODE> snapshot_;
    bool haveSnapshot_ = false;
};

}  // namespace torvex::sim
