#pragma once

#include <atomic>
#include <cstdint>
#include <ostream>
#include <sstream>

namespace torvex {

enum class LogLevel : int32_t { DEBUG = 0, PEEK = 1, INFO = 2, WARNING = 3, ERROR = 4 };

// "DEBUG" … "ERROR", "UNKNOWN" for any other number.
const char* logLevelName(int32_t level);

// Where finished lines go instead of standard output: the level, the message
// without time, level or line end, and the context given with it.
using LogSink = void (*)(int32_t level, const char* message, void* context);

// The process-wide leveled log on standard output (or a sink, see setSink). A message is a chain:
//   torvex::log << LogLevel::INFO << "rate " << mbps << std::endl;
// The level decides whether the message is shown and writes the
// "%H:%M:%S [LEVEL] " prefix. Each thread assembles its message in a buffer of
// its own and the finished line is written in one piece, so lines from
// different threads never mix and one thread's level never leaks into another.
class Logger {
public:
    constexpr Logger() = default;
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    Logger& operator<<(LogLevel level) { return begin(static_cast<int32_t>(level)); }

    template <class T>
    Logger& operator<<(const T& value) {
        if (shown()) lineBuffer() << value;
        return *this;
    }

    // std::endl, std::flush, std::hex, …
    Logger& operator<<(std::ostream& (*manipulator)(std::ostream&));
    Logger& operator<<(std::ios_base& (*manipulator)(std::ios_base&));

    // Starts a message with a raw level number (printed "UNKNOWN" outside 0..4).
    Logger& begin(int32_t level);

    void setThreshold(int32_t threshold) { threshold_.store(threshold, std::memory_order_relaxed); }
    int32_t threshold() const { return threshold_.load(std::memory_order_relaxed); }

    // Lets hot paths skip building a message nobody will see.
    bool enabled(LogLevel level) const { return static_cast<int32_t>(level) >= threshold(); }

    // Sends finished lines to `sink` (null: standard output again). The sink
    // is called on the logging thread with no lock held, possibly from
    // several threads at once. Returns once no call of the previous sink is
    // running, so its context may be freed then; a sink must not call setSink.
    static void setSink(LogSink sink, void* context);

private:
    bool shown() const;
    static std::ostringstream& lineBuffer();
    void emitFinishedLine();

    std::atomic<int32_t> threshold_{static_cast<int32_t>(LogLevel::ERROR)};
};

extern Logger log;

}  // namespace torvex
