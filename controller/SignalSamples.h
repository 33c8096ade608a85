#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace torvex {

// One decoded single read-back: the signal's name (empty when the loaded
// design does not know the address), the time in seconds and the physical value.
struct TimedSignalSample {
    std::string name;
    double time = 0.0;
    double value = 0.0;
};

// One decoded read-list frame: a physical value per listed signal, in list
// order and without the board time register, and the time in seconds.
struct TimedMultiSignalSample {
    std::vector<double> values;
    double time = 0.0;
    // The board's number of the frame, modulo 2^32 (0 where the source has none).
    uint32_t frameCounter = 0;
};

class SingleSignalReadListener {
public:
    virtual ~SingleSignalReadListener() = default;
    virtual void signalRead(TimedSignalSample sample) = 0;
};

// The sample belongs to the sender and is reused for the next frame: copy
// what you keep.
class MultiSignalReadListener {
public:
    virtual ~MultiSignalReadListener() = default;
    virtual void multiSignalRead(const TimedMultiSignalSample& sample) = 0;
};

}  // namespace torvex
