#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace torvex::api {

// The next handle value of the process: handles of every kind come from one
// counter, so a value is never given out twice, not even after its object is
// closed, and a handle of one kind never names an object of another.
std::uintptr_t nextHandleValue();

// The live handles of one kind. An object is shared by its registration and
// by every call running on it, so a close while other calls run never frees
// it under them. The mutex is held only while the map is searched or changed.
template <class T>
class HandleRegistry {
public:
    // Registers the object under a handle value never used before.
    void* add(std::shared_ptr<T> object) {
        const std::uintptr_t value = nextHandleValue();
        std::lock_guard<std::mutex> lock(m_);
        objects_.emplace(value, std::move(object));
        return reinterpret_cast<void*>(value);
    }

    // Unregisters and hands the object over; nullptr when not registered.
    std::shared_ptr<T> remove(void* handle) {
        std::lock_guard<std::mutex> lock(m_);
        auto it = objects_.find(reinterpret_cast<std::uintptr_t>(handle));
        if (it == objects_.end()) return nullptr;
        std::shared_ptr<T> object = std::move(it->second);
        objects_.erase(it);
        return object;
    }

    // The object behind a handle, or nullptr. The handle is only a key: it is
    // never dereferenced.
    std::shared_ptr<T> resolve(void* handle) {
        std::lock_guard<std::mutex> lock(m_);
        auto it = objects_.find(reinterpret_cast<std::uintptr_t>(handle));
        return it == objects_.end() ? nullptr : it->second;
    }

private:
    std::mutex m_;
    std::map<std::uintptr_t, std::shared_ptr<T>> objects_;
};

}  // namespace torvex::api
