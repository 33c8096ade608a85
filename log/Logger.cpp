#include "log/Logger.h"

#include <ctime>
#include <iostream>
#include <mutex>
#include <string>

namespace torvex {

Logger log;

namespace {

// The level of the message this thread is writing.
thread_local int32_t currentLevel = 0;

std::mutex& outputMutex() {
    static std::mutex m;
    return m;
}

void writeOut(const std::string& text) {
    std::lock_guard<std::mutex> lock(outputMutex());
    std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
    std::cout.flush();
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
    return *this;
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
