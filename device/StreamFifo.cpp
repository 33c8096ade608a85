/*
 * Implements a fixed-capacity byte ring over an anonymous private mapping rounded up to whole
 * pages, with each public method holding the spinlock for its whole run. push and pop copy in at
 * most two runs, split where the ring wraps. The read position is derived from head_ and count_.
 * touchedEnd_ tracks how far writes have reached, so rewindWhenEmpty can restart at zero and give
 * back pages past kResidentKeep.
 */
#include "device/StreamFifo.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>

namespace torvex {

namespace {

size_t pageSize() {
    static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

size_t roundUpToPage(size_t bytes) {
    size_t page = pageSize();
    // With 4096-byte pages, 5000 rounds to 8192 and 4096 stays 4096.
    return (bytes + page - 1) / page * page;
}

}  // namespace

StreamFifo::StreamFifo(size_t capacity) : capacity_(capacity) {
    if (capacity == 0) throw std::invalid_argument("StreamFifo capacity must be at least 1 byte");
    mappedBytes_ = roundUpToPage(capacity);
    void* memory = mmap(nullptr, mappedBytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (memory == MAP_FAILED) {
        throw std::runtime_error("could not reserve " + std::to_string(capacity) + " bytes for the input FIFO");
    }
    buffer_ = static_cast<uint8_t*>(memory);
}

StreamFifo::~StreamFifo() { munmap(buffer_, mappedBytes_); }

size_t StreamFifo::count() const {
    std::lock_guard<Spinlock> guard(lock_);
    return count_;
}

size_t StreamFifo::push(const uint8_t* data, size_t n) {
    std::lock_guard<Spinlock> guard(lock_);
    // A full ring clamps n to 0, so nothing is copied and the caller keeps all its bytes.
    n = std::min(n, capacity_ - count_);
    if (n == 0) return 0;
    size_t firstRun = std::min(n, capacity_ - head_);
    std::memcpy(buffer_ + head_, data, firstRun);
    std::memcpy(buffer_, data + firstRun, n - firstRun);
    // A write that wraps has reached the buffer's end; otherwise the high-water mark only grows.
    touchedEnd_ = n > firstRun ? capacity_ : std::max(touchedEnd_, head_ + n);
    head_ = (head_ + n) % capacity_;
    count_ += n;
    return n;
}

size_t StreamFifo::pop(uint8_t* dst, size_t maxBytes) {
    std::lock_guard<Spinlock> guard(lock_);
    size_t n = std::min(count_, maxBytes);
    if (n == 0) return 0;
    // The oldest byte sits count_ behind head_: capacity 10, head 3 and count 5 give tail 8, so a
    // 5-byte pop copies 8..9 and then 0..2.
    size_t tail = (head_ + capacity_ - count_) % capacity_;
    size_t firstRun = std::min(n, capacity_ - tail);
    std::memcpy(dst, buffer_ + tail, firstRun);
    std::memcpy(dst + firstRun, buffer_, n - firstRun);
    count_ -= n;
    if (count_ == 0) rewindWhenEmpty();
    return n;
}

void StreamFifo::clear() {
    std::lock_guard<Spinlock> guard(lock_);
    count_ = 0;
    rewindWhenEmpty();
}

void StreamFifo::rewindWhenEmpty() {
    // Moving head_ to zero keeps every held byte in place only because count_ is zero here.
    head_ = 0;
    if (touchedEnd_ <= kResidentKeep) return;
    // Private anonymous pages dropped this way read as zero again.
    madvise(buffer_ + kResidentKeep, roundUpToPage(touchedEnd_) - kResidentKeep, MADV_DONTNEED);
    touchedEnd_ = kResidentKeep;
}

}  // namespace torvex
