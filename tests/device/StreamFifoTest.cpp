#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <thread>
#include <vector>

#include "device/StreamFifo.h"

namespace torvex {
namespace {

std::vector<uint8_t> sequence(size_t n, uint8_t first) {
    std::vector<uint8_t> bytes(n);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

std::vector<uint8_t> popAll(StreamFifo& fifo, size_t limit = SIZE_MAX) {
    std::vector<uint8_t> out(std::min(fifo.count(), limit));
    out.resize(fifo.pop(out.data(), out.size()));
    return out;
}

// Held bytes that run over the end of the ring come out in order, unbroken,
// whatever the split; a push takes only what fits and never overwrites.
TEST(StreamFifoTest, KeepsOrderAcrossTheRingEnd) {
    struct Case {
        size_t capacity;
        size_t first;     // bytes pushed first
        size_t consumed;  // of those, popped before the second push
        size_t second;    // bytes offered next
    };
    const Case cases[] = {
        {16, 12, 8, 8},    // wraps: 4 bytes at the end, 4 at the start
        {16, 15, 14, 15},  // second push fills the ring exactly
        {16, 10, 3, 20},   // more than the room: the first 9 are taken
        {16, 16, 0, 5},    // full ring: nothing is taken
        {7, 6, 5, 6},      // capacity not a power of two
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("capacity " + std::to_string(c.capacity) + " second " + std::to_string(c.second));
        StreamFifo fifo(c.capacity);
        std::vector<uint8_t> all = sequence(c.first + c.second, 1);
        EXPECT_EQ(fifo.push(all.data(), c.first), c.first);
        std::vector<uint8_t> early = popAll(fifo, c.consumed);
        ASSERT_EQ(early, std::vector<uint8_t>(all.begin(), all.begin() + c.consumed));

        const size_t taken = std::min(c.second, c.capacity - (c.first - c.consumed));
        EXPECT_EQ(fifo.push(all.data() + c.first, c.second), taken);
        EXPECT_EQ(popAll(fifo), std::vector<uint8_t>(all.begin() + c.consumed, all.begin() + c.first + taken));
        EXPECT_EQ(fifo.count(), 0u);
    }
}

TEST(StreamFifoTest, PopTakesAtMostWhatIsAskedAndHeld) {
    StreamFifo fifo(64);
    std::vector<uint8_t> bytes = sequence(10, 0);
    fifo.push(bytes.data(), bytes.size());
    uint8_t out[32];
    EXPECT_EQ(fifo.pop(out, 4), 4u);
    EXPECT_EQ(out[3], 3);
    EXPECT_EQ(fifo.pop(out, 32), 6u);
    EXPECT_EQ(out[0], 4);
    EXPECT_EQ(fifo.pop(out, 32), 0u);
    fifo.push(bytes.data(), 3);
    fifo.clear();
    EXPECT_EQ(fifo.count(), 0u);
    EXPECT_THROW(StreamFifo(0), std::invalid_argument);
}

// One producer, one consumer, a ring much smaller than the traffic but never
// overrun: every byte arrives once, in order.
TEST(StreamFifoTest, ProducerAndConsumerThreadsKeepTheStreamIntact) {
    constexpr size_t kCapacity = 4096;
    constexpr size_t kTotal = 4 << 20;
    StreamFifo fifo(kCapacity);
    std::thread producer([&] {
        std::vector<uint8_t> chunk(1000);
        size_t sent = 0;
        while (sent < kTotal) {
            size_t n = std::min(chunk.size(), kTotal - sent);
            if (fifo.count() + n > kCapacity) {
                std::this_thread::yield();
                continue;
            }
            for (size_t i = 0; i < n; ++i) chunk[i] = static_cast<uint8_t>((sent + i) * 7);
            fifo.push(chunk.data(), n);
            sent += n;
        }
    });
    size_t received = 0;
    bool intact = true;
    std::vector<uint8_t> buffer(1500);
    while (received < kTotal) {
        size_t n = fifo.pop(buffer.data(), buffer.size());
        for (size_t i = 0; i < n; ++i) intact &= buffer[i] == static_cast<uint8_t>((received + i) * 7);
        received += n;
        if (n == 0) std::this_thread::yield();
    }
    producer.join();
    EXPECT_TRUE(intact);
    EXPECT_EQ(received, kTotal);
}

}  // namespace
}  // namespace torvex
