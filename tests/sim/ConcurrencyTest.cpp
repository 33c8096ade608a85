/*
 * Exercises the simulated board from three threads at once, in real time. One thread writes 500
 * registers and requests each one's read-back. One calls the script interface for stats and
 * registers in a loop. The main thread reads the stream through six overlapped reads in rotation
 * and splits it into 8-byte read-back answers and 16-byte frames that carry a counter. The loop
 * ends when every answer has arrived or after 60 s. The test then checks that each answer equals
 * the value written and that the frame counters run 0, 1, 2, ... without a gap.
 */
#include <array>
#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "sim/SimHost.h"

using namespace simtest;

namespace {

// The host's pattern: six overlapped reads used in rotation by one thread.
class RotatingReader {
public:
    // Aborts the read that the helper itself keeps queued, then queues one 4096-byte read per
    // slot. Every read must still be pending when it is queued.
    explicit RotatingReader(FT_HANDLE handle) : handle_(handle) {
        FT_AbortPipe(handle_, FT_PIPE_IN);  // the helper's own read
        for (size_t i = 0; i < slots_.size(); ++i) {
            EXPECT_EQ(FT_InitializeOverlapped(handle_, &slots_[i].overlapped), FT_OK);
            queue(i);
        }
    }
    // Appends what the oldest read brought, if it completed.
    void poll(Bytes& into) {
        // Only the oldest slot is checked, without waiting, so bytes are appended in the order the
        // reads were queued even if a later read finishes first.
        Slot& s = slots_[current_];
        FT_STATUS status = FT_GetOverlappedResult(handle_, &s.overlapped, &s.count, 0);
        if (status == FT_IO_PENDING) return;
        ASSERT_EQ(status, FT_OK);
        ASSERT_GT(s.count, 0u);
        into.insert(into.end(), s.buffer.begin(), s.buffer.begin() + s.count);
        // The emptied slot is queued again and becomes the newest; the rotation then moves on to
        // the next oldest slot.
        queue(current_);
        current_ = (current_ + 1) % slots_.size();
    }

private:
    struct Slot {
        FT_OVERLAPPED overlapped{};
        std::array<uint8_t, 4096> buffer{};
        uint32_t count = 0;
    };
    void queue(size_t i) {
        ASSERT_EQ(FT_ReadPipeEx(handle_, FT_PIPE_IN, slots_[i].buffer.data(), 4096, &slots_[i].count,
                                &slots_[i].overlapped),
                  FT_IO_PENDING);
    }

    FT_HANDLE handle_;
    // Six reads are kept outstanding, and current_ always names the oldest of them.
    std::array<Slot, 6> slots_;
    size_t current_ = 0;
};

using ConcurrencyTest = SimTest;

TEST_F(ConcurrencyTest, ReadThreadWriteThreadAndScriptCallAtOnce) {
    // The false argument selects real time, so the board keeps stepping and streaming while the
    // threads run.
    OpenBoard board("CONCURRENT", false);  // real time: the board steps while the threads run
    board.boot(Bytes{0x42});
    board.writeRegister(READ_BACK_ADDRESS_0, TIME_LO);
    // Streams one value per frame, the time word, so each streamed frame is 16 bytes long.
    board.writeRegister(READ_BACK_CFG, streamConfig(3, 4, 1));
    board.writeRegister(GLB_CTRL, 1);

    // Uses addresses 0x1000 to 0x11F3 with values i * 3, so each answer can be checked against its
    // own address.
    constexpr int kReads = 500;
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; i < kReads; ++i) {
            uint16_t address = uint16_t(0x1000 + i);
            board.writeRegister(address, uint32_t(i) * 3);
            board.requestRead(address);
        }
    });
    std::thread script([&] {
        while (!stop) {
            double value;
            tvsim_get_stat(board.serial(), "frames_sent", &value);
            uint32_t word;
            tvsim_get_register(board.serial(), TIME_LO, &word);
        }
    });

    Bytes stream;
    std::map<uint16_t, uint32_t> answers;
    std::vector<uint32_t> counters;
    RotatingReader reader(board.handle());
    size_t parsed = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (answers.size() < size_t(kReads) && std::chrono::steady_clock::now() < deadline) {
        reader.poll(stream);
        // Single read-backs (01 ...) and frames of one value (05 41 AA 7E ...) interleave.
        while (stream.size() - parsed >= 16 || (stream.size() - parsed >= 8 && stream[parsed] == 0x01)) {
            const uint8_t* f = stream.data() + parsed;
            if (f[0] == 0x01) {
                // The address is little-endian in bytes 2 and 3. The value's top byte is byte 1,
                // followed by bytes 7, 6 and 5. For example, 01 00 12 00 16 05 00 00 is address
                // 0x12 with value 5. Byte 4 is not read here.
                answers[uint16_t(f[2] | f[3] << 8)] = uint32_t(f[1]) << 24 | uint32_t(f[7]) << 16 |
                                                      uint32_t(f[6]) << 8 | f[5];
                parsed += 8;
            } else {
                ASSERT_EQ(f[0], 0x05);
                ASSERT_EQ(f[1], 0x41);
                // The frame counter is little-endian in bytes 8 to 11. Any dropped or reordered
                // frame breaks the 0, 1, 2, ... sequence checked at the end.
                counters.push_back(uint32_t(f[8]) | uint32_t(f[9]) << 8 | uint32_t(f[10]) << 16 |
                                   uint32_t(f[11]) << 24);
                parsed += 16;
            }
        }
    }
    // Only the script thread loops until told to stop; the writer finishes after its 500 writes.
    stop = true;
    writer.join();
    script.join();

    ASSERT_EQ(answers.size(), size_t(kReads));
    for (const auto& [address, value] : answers) EXPECT_EQ(value, uint32_t(address - 0x1000) * 3);
    // ASSERT stops at the first gap, so one lost frame gives a single failure instead of
    // thousands.
    for (size_t i = 0; i < counters.size(); ++i) ASSERT_EQ(counters[i], i) << "a frame went missing";
}

}  // namespace
