#include "protocol/StreamParser.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "log/Logger.h"
#include "protocol/RegisterMessage.h"

namespace torvex {

namespace {

constexpr uint8_t kSingleFrameStart = 0x01;
constexpr uint8_t kMultiFrameStart = 0x05;
constexpr uint8_t kMultiSync1 = 0xAA;
constexpr uint8_t kMultiSync2 = 0x7E;
constexpr size_t kSingleFrameSize = 8;
constexpr size_t kWordSize = 4;

uint32_t littleEndianWord(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

bool singleCheckPasses(const uint8_t* w) {
    uint8_t x = 0;
    for (size_t i = 0; i < kSingleFrameSize; ++i) x ^= w[i];
    return nibbleParity(x) == 0;
}

// The last byte of a multi-register frame is the XOR of all before it, so the
// XOR over the whole frame (a multiple of 4 bytes long) is zero.
bool multiChecksumPasses(const uint8_t* frame, size_t size) {
    uint32_t x = 0;
    for (size_t i = 0; i < size; i += kWordSize) {
        uint32_t word;
        std::memcpy(&word, frame + i, kWordSize);
        x ^= word;
    }
    x ^= x >> 16;
    x ^= x >> 8;
    return (x & 0xFF) == 0;
}

// The board clears bit 0 of every value word.
bool multiValuesAligned(const uint8_t* frame, size_t count) {
    uint8_t lowBits = 0;
    for (size_t i = 0; i < count; ++i) lowBits |= frame[4 + kWordSize * i];
    return (lowBits & 1) == 0;
}

// 0x05 and the two sync bytes: a multi-register frame of some list, which
// need not be the configured one.
bool looksLikeMultiFrame(const uint8_t* window) {
    return window[0] == kMultiFrameStart && window[2] == kMultiSync1 && window[3] == kMultiSync2;
}

size_t multiValueCount(const uint8_t* window) { return window[1] & 0x0F; }

size_t multiFrameSize(const uint8_t* window) { return 4 * multiValueCount(window) + 12; }

}  // namespace

StreamParser::StreamParser(SteadyClock clock)
    : report_(kReportPeriod, PeriodicReport::FirstReport::Immediately, std::move(clock)), work_(kWorkCapacity, 0) {
    multiResult_.reserve(32);
}

void StreamParser::addSingleRegisterReadListener(SingleRegisterReadListener* listener) {
    singleListeners_.push_back(listener);
}

void StreamParser::addMultiRegisterReadListener(MultiRegisterReadListener* listener) {
    multiListeners_.push_back(listener);
}

size_t StreamParser::readFifo(StreamFifo& fifo) {
    if (available_ > 0 && readPos_ > 0) std::memmove(work_.data(), work_.data() + readPos_, available_);
    readPos_ = 0;
    // parse() leaves less than one frame behind, so the room is always at
    // least kMaxFifoRead; the bound only guards the buffer.
    const size_t room = kWorkCapacity - available_;
    const size_t n = fifo.pop(work_.data() + available_, std::min(kMaxFifoRead, room));
    available_ += n;
    if (n > 0) newBytes_ = true;
    updateDataRate(n);
    return n;
}

void StreamParser::parse() {
    if (available_ == 0 || !newBytes_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return;
    }
    newBytes_ = false;

    for (;;) {
        Found found;
        {
            std::lock_guard<Spinlock> guard(notificationLock_);
            found = nextFrame();
        }
        if (found == Found::Nothing) return;
        struct Delivered {
            std::atomic<uint64_t>& count;
            ~Delivered() { count.fetch_add(1, std::memory_order_release); }
        } delivered{delivered_};
        deliver(found);
    }
}

StreamParser::Found StreamParser::nextFrame() {
    while (available_ >= kSingleFrameSize) {
        const uint8_t* window = work_.data() + readPos_;
        const uint8_t first = window[0];
        if ((first & 1) == 0) {
            ++counters_.notAligned;
            skipDamaged();
        } else if (looksLikeMultiFrame(window)) {
            const size_t size = multiFrameSize(window);
            if (available_ < size) break;  // the rest of the frame is on its way
            if (!multiFrameIntact(window)) {
                skipDamaged();
            } else if (isMultiHeader(window)) {
                takeMultiRegister();
                found_.fetch_add(1, std::memory_order_relaxed);
                return Found::Multi;
            } else {
                // Another list's frame, still in flight after a list change:
                // skipped whole, so the parser stays on the frame grid rather
                // than searching the frame's inside for a frame start.
                advanceStream(size);
            }
        } else if (first == kSingleFrameStart && (window[4] & 1) == 0) {
            if (parseSingleRegister()) {
                found_.fetch_add(1, std::memory_order_relaxed);
                return Found::Single;
            }
            skipDamaged();
        } else {
            skipDamaged();
        }
    }
    return Found::Nothing;
}

void StreamParser::deliver(Found found) {
    if (found == Found::Single) {
        for (SingleRegisterReadListener* listener : singleListeners_) listener->registerRead(singleResult_);
    } else {
        for (MultiRegisterReadListener* listener : multiListeners_) {
            listener->countedRegistersRead(multiResult_, multiCounter_);
        }
    }
}

bool StreamParser::isMultiHeader(const uint8_t* window) const {
    return (window[1] | kHeaderConfigured) == expectedHeader_.load(std::memory_order_relaxed);
}

bool StreamParser::parseSingleRegister() {
    if (available_ < kSingleFrameSize) throw std::out_of_range("Index out of bounds");
    const uint8_t* b = work_.data() + readPos_;
    if (!singleCheckPasses(b)) return false;

    const Register reg{uint32_t{b[2]} | uint32_t{b[3]} << 8,
                       uint32_t{b[1]} << 24 | uint32_t{b[7]} << 16 | uint32_t{b[6]} << 8 | uint32_t{b[5]}};
    advanceStream(kSingleFrameSize);
    singleResult_ = reg;
    return true;
}

bool StreamParser::multiFrameIntact(const uint8_t* frame) {
    if (!multiChecksumPasses(frame, multiFrameSize(frame))) {
        ++counters_.checksumErrors;
        return false;
    }
    if (!multiValuesAligned(frame, multiValueCount(frame))) {
        ++counters_.notAlignedMulti;
        return false;
    }
    return true;
}

// The frame at the read position carries the configured list.
void StreamParser::takeMultiRegister() {
    const size_t count = multiAddresses_.size();
    const uint8_t* frame = work_.data() + readPos_;
    multiResult_.resize(count);
    for (size_t i = 0; i < count; ++i) {
        multiResult_[i] = Register{multiAddresses_[i], littleEndianWord(frame + 4 + kWordSize * i)};
    }
    multiCounter_ = littleEndianWord(frame + 4 + kWordSize * count);
    advanceStream(multiFrameSize(frame));
}

// Skips a rejected window: to the first of the next three positions where a
// frame could start (stream damaged off the 4-byte grid), else 4 bytes.
void StreamParser::skipDamaged() {
    size_t distance = 1;
    while (distance < kWordSize && !mayStartFrame(readPos_ + distance)) ++distance;
    advanceStream(distance);
}

// Whether a frame can start at `offset`: one that is complete must pass its
// checks; one cut off by the end of the buffered bytes might still be good.
bool StreamParser::mayStartFrame(size_t offset) const {
    const size_t held = readPos_ + available_ - offset;  // at least 5 here
    const uint8_t* w = work_.data() + offset;
    if (looksLikeMultiFrame(w)) {
        const size_t size = multiFrameSize(w);
        return held < size || (multiChecksumPasses(w, size) && multiValuesAligned(w, multiValueCount(w)));
    }
    if (w[0] == kSingleFrameStart) {
        return held < kSingleFrameSize || ((w[4] & 1) == 0 && singleCheckPasses(w));
    }
    return false;
}

void StreamParser::advanceStream(uint64_t n) {
    if (n > available_) throw std::out_of_range("Advance count exceeds data size");
    available_ -= n;
    readPos_ += n;
}

void StreamParser::configureMultiRegisterParser(const std::vector<uint32_t>& addresses, uint8_t listId) {
    if (addresses.size() > kMaxReadList) {
        throw std::invalid_argument("a read list holds at most " + std::to_string(kMaxReadList) + " registers, not " +
                                    std::to_string(addresses.size()));
    }
    multiAddresses_ = addresses;
    const auto header = static_cast<uint8_t>((listId << 4) + addresses.size());
    expectedHeader_.store(kHeaderConfigured | header, std::memory_order_relaxed);
}

void StreamParser::safeConfigureMultiRegisterParser(const std::vector<uint32_t>& addresses, uint8_t listId) {
    uint64_t foundBefore;
    {
        std::lock_guard<Spinlock> guard(notificationLock_);
        configureMultiRegisterParser(addresses, listId);
        foundBefore = found_.load(std::memory_order_relaxed);
    }
    // Listeners never block, so this is at most one frame's delivery.
    while (delivered_.load(std::memory_order_acquire) < foundBefore) std::this_thread::yield();
}

void StreamParser::updateDataRate(uint64_t bytes) {
    counters_.bytes += bytes;
    if (!report_.due()) return;
    const double period = report_.periodSeconds();
    log << LogLevel::INFO << "Data rate(parse): " << static_cast<double>(counters_.bytes) / period << " bytes/sec"
        << std::endl;
    log << LogLevel::INFO << "Parse chk: " << static_cast<double>(counters_.checksumErrors) / period << " /sec"
        << std::endl;
    log << LogLevel::INFO << "Parse not aligned: " << static_cast<double>(counters_.notAligned) / period << " /sec"
        << std::endl;
    log << LogLevel::INFO << "Parse not aligned multi: " << static_cast<double>(counters_.notAlignedMulti) / period
        << " /sec" << std::endl;
    counters_ = Counters{};
}

}  // namespace torvex
