#include "log/Logger.h"

#include <algorithm>
#include <condition_variable>
#include <ctime>
#include <iostream>
#include <mutex>
#include <string>

namespace torvex {

Logger log;

namespace {

// The level of the message this thread is writing, and the length of its
// "HH:MM:SS [LEVEL] " prefix.
thread_local int32_t currentLevel = 0;
thread_local std::size_t prefixLength = 0;

std::mutex& outputMutex() {
    static std::mutex m;
    return m;
}

// The sink, guarded by outputMutex, with the calls still running per
// generation (a setSink starts the next one), so that replacing a sink waits
// only for calls of the one it replaces.
struct SinkState {
    LogSink sink = nullptr;
    void* context = nullptr;
    uint64_t generation = 0;
    int running[2] = {0, 0};
    std::condition_variable idle;
    std::mutex replacing;  // one setSink at a time
};

SinkState& sinkState() {
    static SinkState state;
    return state;
}

void writeOut(const std::string& text) {
    SinkState& state = sinkState();
    std::unique_lock<std::mutex> lock(outputMutex());
    if (!state.sink) {
        std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
        std::cout.flush();
        return;
    }
    const LogSink sink = state.sink;
    void* context = state.context;
    int& running = state.running[state.generation % 2];
    ++running;
    lock.unlock();

    std::size_t end = text.size();
    while (end > prefixLength && (text[end - 1] == '\n' || text[end - 1] == '\r')) --end;
    const std::string message = text.substr(std::min(prefixLength, end), end - std::min(prefixLength, end));
    sink(currentLevel, message.c_str(), context);

    lock.lock();
    if (--running == 0) state.idle.notify_all();
}

}  // namespace

const char* logLevelName(int32_t level) {
    static const char* const names[] = {"DEBUG", "PEEK", "INFO", "WARNING", "ERROR"};
    return (level >= 0 && level <= 4) ? names[level] : "UNKNOWN";
}

std::ostringstream& Logger::lineBuffer() {
    thread_local std::ostringstream buffer;
    return buffer;
}

bool Logger::shown() const { return currentLevel >= threshold(); }

Logger& Logger::begin(int32_t level) {
    currentLevel = level;
    if (!shown()) return *this;

    std::ostringstream& buffer = lineBuffer();
    // A message left without its line end goes out as it is, ahead of the new one.
    if (buffer.tellp() > 0) {
        writeOut(buffer.str());
        buffer.str({});
    }
    // Formatting state (std::hex, precision) must not carry over from one message to the next.
    static const std::ostringstream pristine;
    buffer.copyfmt(pristine);

    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char clock[16];
    std::strftime(clock, sizeof clock, "%H:%M:%S", &local);
    buffer << clock << " [" << logLevelName(level) << "] ";
    prefixLength = static_cast<std::size_t>(buffer.tellp());
    return *this;
}

void Logger::setSink(LogSink sink, void* context) {
    SinkState& state = sinkState();
    std::lock_guard<std::mutex> oneAtATime(state.replacing);
    std::unique_lock<std::mutex> lock(outputMutex());
    const int& previous = state.running[state.generation % 2];
    ++state.generation;
    state.sink = sink;
    state.context = context;
    state.idle.wait(lock, [&] { return previous == 0; });
}

Logger& Logger::operator<<(std::ostream& (*manipulator)(std::ostream&)) {
    if (!shown()) return *this;
    lineBuffer() << manipulator;
    emitFinishedLine();
    return *this;
}

Logger& Logger::operator<<(std::ios_base& (*manipulator)(std::ios_base&)) {
    if (shown()) lineBuffer() << manipulator;
    return *this;
}

void Logger::emitFinishedLine() {
    std::ostringstream& buffer = lineBuffer();
    std::string text = buffer.str();
    if (text.empty() || text.back() != '\n') return;
    buffer.str({});
    writeOut(text);
}

}  // namespace torvex
