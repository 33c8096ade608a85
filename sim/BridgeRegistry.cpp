/*
 * Keeps the process's attached virtual bridges and its open driver handles, all guarded by one
 * mutex. attach appends a Bridge with the next attach number, and detach tells the bridge to
 * detach before dropping it from the list; entries in handles_ stay, so a handle still holds its
 * shared_ptr to that bridge until closed. A driver handle is an id added to kHandleBase. open
 * reserves the next id only once the bridge accepts it, and close and resolve turn the handle back
 * into an id and look it up. Enumeration fills a snapshot of the list, which copySnapshot hands
 * out.
 */
#include "sim/BridgeRegistry.h"

#include <algorithm>
#include <cstring>

#include "torvexsim/tvsim.h"

namespace torvex::sim {

namespace {

// Handle values are ids offset from a base, never reused and never a real
// address, so a stale or foreign pointer is recognised as unknown.
constexpr uintptr_t kHandleBase = 0x7E5A0000;

constexpr uint32_t kTypeFt601 = 601;
constexpr uint32_t kUsbId = 0x0403601F;
constexpr char kDescription[] = "Virtual board";

// Ids start at 1 because open issues handlesIssued_ + 1, so id 1 becomes kHandleBase + 1 and no
// issued handle equals the base itself.
FT_HANDLE toHandle(uint64_t id) { return reinterpret_cast<FT_HANDLE>(kHandleBase + id); }

uint64_t toId(FT_HANDLE handle) {
    auto value = reinterpret_cast<uintptr_t>(handle);
    // A null pointer or any value at or below the base maps to id 0, which handles_ never holds,
    // so close returns FT_INVALID_HANDLE and resolve returns a null bridge for it.
    return value > kHandleBase ? value - kHandleBase : 0;
}

}  // namespace

BridgeRegistry& BridgeRegistry::instance() {
    // Allocated with new and never deleted, so no static destructor runs at exit.
    static BridgeRegistry* registry = new BridgeRegistry();
    return *registry;
}

std::vector<std::shared_ptr<Bridge>>::iterator BridgeRegistry::findAttached(const std::string& serial) {
    return std::find_if(attached_.begin(), attached_.end(), [&](const auto& b) { return b->serial() == serial; });
}

int BridgeRegistry::attach(const std::string& serial) {
    std::lock_guard lock(mutex_);
    if (findAttached(serial) != attached_.end()) return TVSIM_E_ATTACHED;
    // The pre-increment makes the first attach number 1, and numbers keep growing after a detach;
    // the snapshot reports them as LocId.
    attached_.push_back(std::make_shared<Bridge>(serial, ++attachCount_));
    return TVSIM_OK;
}

int BridgeRegistry::detach(const std::string& serial) {
    std::lock_guard lock(mutex_);
    auto it = findAttached(serial);
    if (it == attached_.end()) return TVSIM_E_NO_BOARD;
    (*it)->detach();
    attached_.erase(it);
    return TVSIM_OK;
}

void BridgeRegistry::detachAll() {
    std::lock_guard lock(mutex_);
    for (auto& bridge : attached_) bridge->detach();
    attached_.clear();
    snapshot_.clear();
    haveSnapshot_ = false;
}

std::shared_ptr<Bridge> BridgeRegistry::find(const std::string& serial) {
    std::lock_guard lock(mutex_);
    auto it = findAttached(serial);
    return it == attached_.end() ? nullptr : *it;
}

void BridgeRegistry::takeSnapshotLocked() {
    snapshot_.clear();
    for (const auto& bridge : attached_) {
        FT_DEVICE_LIST_INFO_NODE node{};
        uint64_t open = bridge->openHandle();
        node.Flags = open ? FT_FLAGS_OPENED : 0;
        node.Type = kTypeFt601;
        node.ID = kUsbId;
        node.LocId = bridge->attachNumber();
        // Copies the terminating null too; the control calls only attach serials of 1 to
        // kMaxSerialLength characters.
        std::memcpy(node.SerialNumber, bridge->serial().c_str(), bridge->serial().size() + 1);
        std::memcpy(node.Description, kDescription, sizeof kDescription);
        // A bridge open through some handle is flagged as opened and carries that handle's value;
        // a closed one gets neither.
        node.ftHandle = open ? toHandle(open) : nullptr;
        snapshot_.push_back(node);
    }
    haveSnapshot_ = true;
}

uint32_t BridgeRegistry::takeSnapshot() {
    std::lock_guard lock(mutex_);
    takeSnapshotLocked();
    return static_cast<uint32_t>(snapshot_.size());
}

uint32_t BridgeRegistry::copySnapshot(FT_DEVICE_LIST_INFO_NODE* list) {
    std::lock_guard lock(mutex_);
    // Without an earlier takeSnapshot one is taken here; the caller's list must have room for
    // snapshot_.size() nodes.
    if (!haveSnapshot_) takeSnapshotLocked();
    std::copy(snapshot_.begin(), snapshot_.end(), list);
    return static_cast<uint32_t>(snapshot_.size());
}

FT_STATUS BridgeRegistry::open(const std::string& serial, FT_HANDLE* handle) {
    std::lock_guard lock(mutex_);
    auto it = findAttached(serial);
    if (it == attached_.end()) return FT_DEVICE_NOT_FOUND;
    // The id is committed only after the bridge accepts it: with handlesIssued_ at 3, a refused
    // open leaves it at 3 and the next success gets 4.
    uint64_t id = handlesIssued_ + 1;
    FT_STATUS status = (*it)->open(id);
    if (status != FT_OK) return status;
    handlesIssued_ = id;
    handles_.emplace(id, *it);
    *handle = toHandle(id);
    return FT_OK;
}

FT_STATUS BridgeRegistry::close(FT_HANDLE handle) {
    std::shared_ptr<Bridge> bridge;
    uint64_t id = toId(handle);
    {
        std::lock_guard lock(mutex_);
        auto it = handles_.find(id);
        if (it == handles_.end()) return FT_INVALID_HANDLE;
        bridge = std::move(it->second);
        handles_.erase(it);
    }
    // Called after the registry lock is released; the moved shared_ptr keeps the bridge alive even
    // if it is detached meanwhile. The bridge's own status is not passed on.
    bridge->close(id);
    return FT_OK;
}

BridgeRegistry::Resolved BridgeRegistry::resolve(FT_HANDLE handle) {
    uint64_t id = toId(handle);
    std::lock_guard lock(mutex_);
    auto it = handles_.find(id);
    if (it == handles_.end()) return {};
    return {it->second, id};
}

}  // namespace torvex::sim
