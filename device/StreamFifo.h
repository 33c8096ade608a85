#pragma once

#include <cstddef>
#include <cstdint>

#include "device/Spinlock.h"

namespace torvex {

// The byte ring between the USB read thread (producer) and the stream parser
// (consumer). It never overwrites: a push takes at most the free room and
// says how much it took, so the producer keeps the rest and offers it again.
//
// The storage is an anonymous mapping reserved, not committed: pages cost
// memory only once written and read as zero before. Whenever the consumer
// empties the ring, writing starts over at the front, so a parser that keeps
// up only ever touches the first few blocks; pages touched during a backlog
// beyond kResidentKeep are handed back to the system then.
class StreamFifo {
public:
    static constexpr size_t kResidentKeep = size_t{16} << 20;

    explicit StreamFifo(size_t capacity);
    ~StreamFifo();
    StreamFifo(const StreamFifo&) = delete;
    StreamFifo& operator=(const StreamFifo&) = delete;

    size_t capacity() const { return capacity_; }
    size_t count() const;

    // Appends the first of the n bytes that fit in the free room; returns how
    // many it took (n unless the ring is full or filled up on the way).
    size_t push(const uint8_t* data, size_t n);

    // Moves up to maxBytes of the oldest held bytes to dst, in order;
    // returns how many were moved.
    size_t pop(uint8_t* dst, size_t maxBytes);

    void clear();

private:
    void rewindWhenEmpty();

    uint8_t* buffer_ = nullptr;
    size_t mappedBytes_ = 0;
    size_t capacity_ = 0;
    mutable Spinlock lock_;
    size_t head_ = 0;
    size_t count_ = 0;
    size_t touchedEnd_ = 0;
};

}  // namespace torvex
