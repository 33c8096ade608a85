#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "controller/SignalSamples.h"
#include "controller/Translator.h"
#include "device/Spinlock.h"
#include "device/TimeBaseProvider.h"
#include "protocol/Register.h"

namespace torvex {

// Turns the stream parser's read-backs into named physical samples: a single
// read-back becomes a TimedSignalSample, a read-list frame a
// TimedMultiSignalSample. When the list ends with the board time register,
// the sample time is the board's clock (10 ns ticks, unwrapped from 32 bits);
// otherwise it is the time base's elapsed time.
//
// Decoding runs on the parse thread under the parser's notification lock,
// which this reader takes for each frame; every change from another thread
// takes it too (it is not recursive: callers must not hold it), so a change
// never lands inside a frame. Listeners are called after the lock is
// released; a frame decoded just before a change may reach them after it.
class SignalReader : public SingleRegisterReadListener, public MultiRegisterReadListener {
public:
    SignalReader(Translator* translator, Spinlock* parserNotificationLock);

    void setTimeBase(const TimeBaseProvider* timeBase);
    void addSingleSignalListener(SingleSignalReadListener* listener);
    void addMultiSignalListener(MultiSignalReadListener* listener);

    void registerRead(Register reg) override;
    void registersRead(const std::vector<Register>& regs) override;
    void countedRegistersRead(const std::vector<Register>& regs, uint32_t frameCounter) override;

    void setTimed(bool timed);
    // The next timed frame's time is its board time from zero.
    void resetTime();
    void clearTranslationCache();
    // Swaps the translator's contents with `replacement` and clears the cache
    // in one hold of the lock, so no frame sees a half-changed table or a
    // parameter of the previous contents. `replacement` then holds the
    // previous contents, to be destroyed outside the lock.
    void replaceTranslation(Translator& replacement);

private:
    // The decoding parameter last used at one list position.
    struct CachedTranslator {
        ConfigParameter* parameter = nullptr;
        uint32_t address = 0;
        bool valid = false;
    };

    // Decodes the frame into sample_; false when there is nothing to deliver.
    bool decode(const std::vector<Register>& regs, uint32_t frameCounter);
    // Decodes the first `count` registers into sample_'s values.
    void decodeValues(const std::vector<Register>& regs, size_t count);
    ConfigParameter* decoderAt(size_t position, uint32_t address);
    void clearTranslationCacheLocked();

    Translator* translator_;
    const TimeBaseProvider* timeBase_ = nullptr;
    std::vector<SingleSignalReadListener*> singleSignalListeners_;
    std::vector<MultiSignalReadListener*> multiSignalListeners_;
    bool timed_ = false;
    size_t cachedCount_ = 0;
    // The board time so far; sample_ is written on the parse thread only, so
    // listeners may read it without the lock.
    double time_ = 0.0;
    TimedMultiSignalSample sample_;
    uint64_t lastTimeRaw_ = 0;
    std::vector<CachedTranslator> cachedTranslators_;
    Spinlock* lock_;
};

}  // namespace torvex
