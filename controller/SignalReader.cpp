/*
 * Decodes register read-backs into named physical samples and hands them to listeners.
 * registerRead decodes one register through the translator's entry for its address. registersRead
 * and countedRegistersRead go through decode, which stamps the frame with either the trailing
 * board time register or the time base, and then through decodeValues, which keeps a per-position
 * cache of decoding parameters so that a frame with the same address layout skips the table
 * lookups. All decoding state is touched under the shared parser lock, and listeners are called
 * only after it is released.
 */
#include "controller/SignalReader.h"

#include <mutex>
#include <utility>

#include "protocol/RegisterMap.h"

namespace torvex {

SignalReader::SignalReader(Translator* translator, Spinlock* parserNotificationLock)
    : translator_(translator), lock_(parserNotificationLock) {}

void SignalReader::setTimeBase(const TimeBaseProvider* timeBase) {
    std::lock_guard<Spinlock> guard(*lock_);
    timeBase_ = timeBase;
}

void SignalReader::addSingleSignalListener(SingleSignalReadListener* listener) {
    std::lock_guard<Spinlock> guard(*lock_);
    singleSignalListeners_.push_back(listener);
}

void SignalReader::addMultiSignalListener(MultiSignalReadListener* listener) {
    std::lock_guard<Spinlock> guard(*lock_);
    multiSignalListeners_.push_back(listener);
}

void SignalReader::registerRead(Register reg) {
    TimedSignalSample sample;
    {
        std::lock_guard<Spinlock> guard(*lock_);
        // An address the translator does not know still yields a sample, with an empty name and
        // value 0.
        if (const Translator::RegisterTranslationItem* item = translator_->translationItem(reg.address)) {
            item->parameter->read(std::vector<Register>{reg});
            sample.name = item->name;
            sample.value = item->parameter->getDouble();
        }
        // Without a time base the sample time is 0.
        sample.time = timeBase_ ? timeBase_->getTimeElapsed() : 0.0;
    }
    for (SingleSignalReadListener* listener : singleSignalListeners_) listener->signalRead(sample);
}

void SignalReader::registersRead(const std::vector<Register>& regs) { countedRegistersRead(regs, 0); }

void SignalReader::countedRegistersRead(const std::vector<Register>& regs, uint32_t frameCounter) {
    {
        std::lock_guard<Spinlock> guard(*lock_);
        // Only an empty timed frame returns false, and then no listener is called for it.
        if (!decode(regs, frameCounter)) return;
    }
    for (MultiSignalReadListener* listener : multiSignalListeners_) listener->multiSignalRead(sample_);
}

bool SignalReader::decode(const std::vector<Register>& regs, uint32_t frameCounter) {
    size_t count = regs.size();
    if (timed_) {
        if (regs.empty()) return false;
        // The board time register is the list's last entry. Example: lastTimeRaw_ 4294967290 and
        // raw 6 give delta 6 + 4294967296 - 4294967290 = 12 ticks.
        const uint64_t raw = regs.back().value;
        // The 32-bit tick counter wraps; a smaller value means it did.
        const uint64_t delta = raw >= lastTimeRaw_ ? raw - lastTimeRaw_ : raw + (uint64_t{1} << 32) - lastTimeRaw_;
        lastTimeRaw_ = raw;
        time_ += static_cast<double>(delta) * registers::kBoardTimeTick;
        // Leaves the time register out of the values.
        count = regs.size() - 1;
    } else {
        // Switching to timed mode without resetTime() continues from this value and from the last
        // raw tick seen.
        time_ = timeBase_ ? timeBase_->getTimeElapsed() : 0.0;
    }
    sample_.time = time_;
    sample_.frameCounter = frameCounter;
    decodeValues(regs, count);
    return true;
}

void SignalReader::decodeValues(const std::vector<Register>& regs, size_t count) {
    // Clamping keeps the loop inside regs even if a caller passes a larger count.
    count = std::min(count, regs.size());
    // Resizing keeps the entries at lower positions. A stale entry is harmless because decoderAt
    // also compares the address.
    if (count != cachedCount_) {
        sample_.values.resize(count);
        cachedTranslators_.resize(count);
        cachedCount_ = count;
    }
    for (size_t i = 0; i < count; ++i) {
        ConfigParameter* parameter = decoderAt(i, regs[i].address);
        if (parameter) {
            parameter->fastRead(regs[i]);
            sample_.values[i] = parameter->getDouble();
        } else {
            // Unknown addresses still take a slot, so each value stays at its list position.
            sample_.values[i] = 0.0;
        }
    }
}

// A miss is not cached: the address is looked up again on the next frame.
ConfigParameter* SignalReader::decoderAt(size_t position, uint32_t address) {
    CachedTranslator& cached = cachedTranslators_[position];
    if (cached.valid && cached.address == address) return cached.parameter;
    const Translator::RegisterTranslationItem* item = translator_->translationItem(address);
    if (!item) {
        cached.valid = false;
        return nullptr;
    }
    // Caches a raw pointer into the translator's table. It stays usable only until that table
    // changes, which is why clearing and replacing the translation empty the cache under the same
    // lock.
    cached = CachedTranslator{item->parameter.get(), address, true};
    return cached.parameter;
}

void SignalReader::setTimed(bool timed) {
    std::lock_guard<Spinlock> guard(*lock_);
    timed_ = timed;
}

void SignalReader::resetTime() {
    std::lock_guard<Spinlock> guard(*lock_);
    time_ = 0.0;
    // With lastTimeRaw_ at 0, the next timed frame's delta is its whole raw tick count.
    lastTimeRaw_ = 0;
}

void SignalReader::clearTranslationCache() {
    std::lock_guard<Spinlock> guard(*lock_);
    clearTranslationCacheLocked();
}

void SignalReader::clearTranslationCacheLocked() {
    cachedTranslators_.clear();
    cachedCount_ = 0;
}

void SignalReader::replaceTranslation(Translator& replacement) {
    std::lock_guard<Spinlock> guard(*lock_);
    std::swap(*translator_, replacement);
    clearTranslationCacheLocked();
}

}  // namespace torvex
