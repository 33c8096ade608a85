#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "device/DeviceInterfaces.h"
#include "device/Spinlock.h"
#include "device/StreamController.h"
#include "device/TimeBaseProvider.h"
#include "protocol/Register.h"

namespace torvex {

// Turns register operations into register messages on the outgoing queue and
// keeps track of read requests the board has not answered yet. Registered with
// the stream parser as a single read-back listener, so an answer clears its
// request.
//
// Requests are timed on a steady time base of the writer's own (the
// simulation timer stands still while stopped or paused, and requests would
// never expire); tests pass one they move by hand.
class RegisterWriter : public SingleRegisterReadListener {
public:
    static constexpr double kExpiryScanPeriod = 1.0;
    static constexpr double kAnswerTimeout = 2.0;
    // Reported to the error listener for every request that timed out.
    static constexpr ComError kReadNotAnswered = ComError::READ_NOT_ANSWERED;

    explicit RegisterWriter(StreamController& stream, DeviceComErrorListener* errorListener = nullptr,
                            const TimeBaseProvider* timeBase = nullptr);

    // The 8-byte message: command 3 when `write`, else 1 (read request).
    static std::vector<uint8_t> generateRegisterStream(const Register& reg, bool write);

    // Queues the write message three times in a row (24 bytes, appended as
    // one unit, so the board always sees three consecutive copies).
    void writeRegister(const Register& reg);

    // Queues one read request and records it as pending under its address,
    // replacing an older request for the same address.
    void triggerRegisterRead(const Register& reg);

    // A single read-back: clears the pending request of that address.
    void registerRead(Register reg) override;

    // At most once a second: reports and drops every request older than 2 s.
    void expireReadRequests();

    bool readRequestsPending() const;
    size_t pendingReadCount() const;

    void setErrorListener(DeviceComErrorListener* listener) { errorListener_ = listener; }

private:
    struct RegisterConfirmation {
        Register reg;
        double requestTime = 0.0;
    };

    // Only the low 16 address bits travel, so answers are matched on those.
    static uint32_t wireAddress(uint32_t address) { return address & 0xFFFF; }

    StreamController& stream_;
    std::unordered_map<uint32_t, RegisterConfirmation> pendingReads_;
    DeviceComErrorListener* errorListener_;
    double lastExpiryCheck_ = 0.0;
    SteadyTimeBase ownTimeBase_;
    const TimeBaseProvider* timeBase_;
    mutable Spinlock lock_;
};

}  // namespace torvex
