/*
 * Test helpers that feed bytes to a stream parser through a FIFO and record what its listeners
 * receive. Single read-backs and whole frames are kept in order, and several single listeners can
 * share one vector to log the order in which they were called.
 */
#pragma once

#include <string>
#include <vector>

#include "protocol/StreamParser.h"
#include "support/ManualClock.h"

namespace torvex::test {

class RecordingSingleListener : public SingleRegisterReadListener {
public:
    // order and name are optional: without a vector the listener only records registers; with one,
    // each call also appends name so call order can be compared.
    explicit RecordingSingleListener(std::vector<std::string>* order = nullptr, std::string name = {})
        : order_(order), name_(std::move(name)) {}
    void registerRead(Register reg) override {
        received.push_back(reg);
        if (order_) order_->push_back(name_);
    }
    std::vector<Register> received;

private:
    std::vector<std::string>* order_;
    std::string name_;
};

class RecordingMultiListener : public MultiRegisterReadListener {
public:
    void registersRead(const std::vector<Register>& regs) override { received.push_back(regs); }
    std::vector<std::vector<Register>> received;
};

// A parser fed through a FIFO, as on the parse thread.
struct ParserHarness {
    // The default FIFO holds 1 << 20 bytes.
    explicit ParserHarness(size_t fifoCapacity = 1 << 20) : fifo(fifoCapacity) {
        parser.addSingleRegisterReadListener(&singles);
        parser.addMultiRegisterReadListener(&multis);
    }

    // Pushes all bytes at once, then alternates readFifo and parse until readFifo takes nothing
    // more, so everything pushed is parsed before feed returns.
    void feed(const std::vector<uint8_t>& bytes) {
        fifo.push(bytes.data(), bytes.size());
        while (parser.readFifo(fifo) > 0) parser.parse();
    }

    ManualClock clock;
    StreamFifo fifo;
    // Declared after clock, so the clock exists when its source is handed to the parser.
    StreamParser parser{clock.source()};
    RecordingSingleListener singles;
    RecordingMultiListener multis;
};

}  // namespace torvex::test
