#pragma once

#include <mutex>
#include <set>

namespace torvex::api {

// The set of live handles of one kind. It owns nothing: an object is created
// by its open function and destroyed by its close function. The mutex is held
// only while the set is searched or changed.
template <class T>
class HandleRegistry {
public:
    void add(T* object) {
        std::lock_guard<std::mutex> lock(m_);
        objects_.insert(object);
    }

    // Unregisters; false when the handle was not registered.
    bool remove(void* handle) {
        std::lock_guard<std::mutex> lock(m_);
        return objects_.erase(static_cast<T*>(handle)) > 0;
    }

    // The object behind a handle, or nullptr. The handle is never dereferenced
    // before it is found.
    T* resolve(void* handle) {
        std::lock_guard<std::mutex> lock(m_);
        auto it = objects_.find(static_cast<T*>(handle));
        return it == objects_.end() ? nullptr : *it;
    }

private:
    std::mutex m_;
    std::set<T*> objects_;
};

}  // namespace torvex::api
