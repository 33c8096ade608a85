/*
 * Encodes register writes and read requests as messages on the stream controller's queue, and
 * tracks each read request until the parser reports its answer or it times out.
 * triggerRegisterRead records a request under its 16-bit wire address, registerRead clears it, and
 * expireReadRequests reports the requests left unanswered too long. The pending map and the last
 * scan time are shared between these callers under the spinlock.
 */
#include "protocol/RegisterWriter.h"

#include <iomanip>
#include <mutex>

#include "log/Logger.h"
#include "protocol/RegisterMessage.h"

namespace torvex {

RegisterWriter::RegisterWriter(StreamController& stream, DeviceComErrorListener* errorListener,
                               const TimeBaseProvider* timeBase)
    : stream_(stream), errorListener_(errorListener), timeBase_(timeBase ? timeBase : &ownTimeBase_) {}

std::vector<uint8_t> RegisterWriter::generateRegisterStream(const Register& reg, bool write) {
    const RegisterMessage message = encodeRegisterMessage(reg, write ? RegisterCommand::Write : RegisterCommand::Read);
    if (log.enabled(LogLevel::DEBUG)) {
        log << LogLevel::DEBUG << "Stream:" << std::hex << std::uppercase << std::setfill('0');
        for (uint8_t byte : message) log << ' ' << std::setw(2) << static_cast<unsigned>(byte);
        log << std::endl;
    }
    return {message.begin(), message.end()};
}

void RegisterWriter::writeRegister(const Register& reg) {
    if (log.enabled(LogLevel::DEBUG)) {
        log << LogLevel::DEBUG << "HL Writing: " << reg.address << " with value: " << reg.value << std::endl;
    }
    const std::vector<uint8_t> message = generateRegisterStream(reg, true);
    std::vector<uint8_t> threeCopies;
    threeCopies.reserve(3 * message.size());
    for (int copy = 0; copy < 3; ++copy) threeCopies.insert(threeCopies.end(), message.begin(), message.end());
    stream_.writeToStream(threeCopies);
}

void RegisterWriter::triggerRegisterRead(const Register& reg) {
    if (log.enabled(LogLevel::DEBUG)) {
        log << LogLevel::DEBUG << "HL Reading: " << reg.address << " with value: " << reg.value << std::endl;
    }
    stream_.writeToStream(generateRegisterStream(reg, false));
    // The time is read before taking the lock, so the lock covers only the map update. A repeat
    // request for the same address restarts its timeout.
    const double now = timeBase_->getTimeElapsed();
    std::lock_guard<Spinlock> guard(lock_);
    pendingReads_[wireAddress(reg.address)] = RegisterConfirmation{reg, now};
}

void RegisterWriter::registerRead(Register reg) {
    if (log.enabled(LogLevel::PEEK)) {
        log << LogLevel::PEEK << "Got read back: " << reg.address << " with value: " << reg.value << std::endl;
    }
    std::lock_guard<Spinlock> guard(lock_);
    // An answer with no pending request, or one whose request already expired, erases nothing.
    pendingReads_.erase(wireAddress(reg.address));
}

void RegisterWriter::expireReadRequests() {
    const double now = timeBase_->getTimeElapsed();
    std::vector<Register> expired;
    {
        std::lock_guard<Spinlock> guard(lock_);
        // Scans at most once per kExpiryScanPeriod. A request made at 10.0 s survives the scans at
        // 11.0 and 12.0 (an age of exactly 2.0 is not over the timeout) and is dropped at 13.0, so
        // a request can wait about 3 s before it is reported.
        if (now - lastExpiryCheck_ < kExpiryScanPeriod) return;
        for (auto it = pendingReads_.begin(); it != pendingReads_.end();) {
            if (now - it->second.requestTime > kAnswerTimeout) {
                expired.push_back(it->second.reg);
                it = pendingReads_.erase(it);
            } else {
                ++it;
            }
        }
        lastExpiryCheck_ = now;
    }
    // The listener logs; call it without holding the lock.
    for (const Register& reg : expired) {
        if (log.enabled(LogLevel::DEBUG)) {
            log << LogLevel::DEBUG << "Read request for register " << reg.address << " not answered within "
                << kAnswerTimeout << " s" << std::endl;
        }
        // One report per expired request, and none when no listener is set.
        if (errorListener_) errorListener_->comError(kReadNotAnswered);
    }
}

bool RegisterWriter::readRequestsPending() const { return pendingReadCount() != 0; }

size_t RegisterWriter::pendingReadCount() const {
    std::lock_guard<Spinlock> guard(lock_);
    return pendingReads_.size();
}

}  // namespace torvex
