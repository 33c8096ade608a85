#pragma once

#include <algorithm>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "device/DeviceInterfaces.h"

namespace torvex::test {

// An in-memory device: records what it is offered, accepts as much as
// `accept` says, and hands out the queued `incoming` blocks one per read.
class FakeDevice : public DuplexStreamDevice {
public:
    std::function<size_t(size_t offered)> accept = [](size_t offered) { return offered; };
    std::vector<std::vector<uint8_t>> offers;
    std::vector<uint8_t> wire;  // the accepted bytes, in order
    std::deque<std::vector<uint8_t>> incoming;
    // The board went away: writes and reads reach nothing.
    bool lost = false;
    // Runs as the reading thread's wait for data; counted.
    std::function<void()> onWait = [] {};
    int waits = 0;

    size_t write(std::vector<uint8_t> data) override {
        size_t n = lost ? 0 : std::min(accept(data.size()), data.size());
        wire.insert(wire.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
        offers.push_back(std::move(data));
        return n;
    }
    const ReadBlock& read() override {
        block_.length = 0;
        if (!incoming.empty()) {
            std::copy(incoming.front().begin(), incoming.front().end(), block_.data.begin());
            block_.length = incoming.front().size();
            incoming.pop_front();
        }
        return block_;
    }
    void waitForData() override {
        ++waits;
        onWait();
    }
    void close() override {}
    bool isOpen() const override { return !lost; }
    bool linkLost() const override { return lost; }

private:
    ReadBlock block_;
};

}  // namespace torvex::test

namespace torvex::test {

// A bootable in-memory device: records boot-line calls and writes in one
// event list ("startBoot", "write 2097152", "endBoot") and accepts as much of
// each write as `accept` says.
class FakeBootableDevice : public BootableDuplexStreamDevice {
public:
    std::function<size_t(size_t offered)> accept = [](size_t offered) { return offered; };
    std::vector<std::string> events;
    std::vector<std::vector<uint8_t>> writes;
    bool open = true;

    void startBoot() override { events.push_back("startBoot"); }
    void endBoot() override { events.push_back("endBoot"); }
    size_t write(std::vector<uint8_t> data) override {
        events.push_back("write " + std::to_string(data.size()));
        const size_t n = std::min(accept(data.size()), data.size());
        writes.push_back(std::move(data));
        return n;
    }
    const ReadBlock& read() override { return block_; }
    void close() override { open = false; }
    bool isOpen() const override { return open; }
    bool linkLost() const override { return false; }

private:
    ReadBlock block_;
};

}  // namespace torvex::test
