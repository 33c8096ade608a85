#pragma once

// What every fuzz target shares: its entry point, its checks and the reading
// of choices out of the fuzzer's bytes.
//
// A target is written once, as
//   TORVEX_FUZZ_TARGET(name) { ...use data and size...; return 0; }
// and becomes LLVMFuzzerTestOneInput in a libFuzzer build (TORVEX_LIBFUZZER)
// or a named entry of the corpus replay test in an ordinary build, so saved
// inputs keep being checked by the normal and sanitizer test runs.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace torvex::fuzz {

using Entry = int (*)(const uint8_t* data, size_t size);

// Corpus replay only: makes `entry` replay the files of corpus/<name>/.
bool registerTarget(const char* name, Entry entry);

// A broken property of the code under test: reported, then the process
// aborts, which both libFuzzer and the test runner record as a failure
// (libFuzzer also keeps the input).
[[noreturn]] inline void fail(const std::string& what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

inline void check(bool holds, const std::string& what) {
    if (!holds) fail(what);
}

// Takes choices from the front of an input; reads past the end give zeros,
// so every input, however short, means something.
class InputReader {
public:
    InputReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }

    // The next `n` bytes (fewer at the end).
    std::string_view bytes(size_t n) {
        size_t take = n < size_ - pos_ ? n : size_ - pos_;
        std::string_view taken(reinterpret_cast<const char*>(data_) + pos_, take);
        pos_ += take;
        return taken;
    }

    std::string_view rest() { return bytes(size_ - pos_); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

inline std::string_view asText(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace torvex::fuzz

#ifdef TORVEX_LIBFUZZER
#include <iostream>
// The code under test reports bad input on std::cerr, thousands of times a
// second here: that text goes nowhere, while the checks above and the
// sanitizers still write to standard error.
#define TORVEX_FUZZ_TARGET(name)                                                                           \
    static int fuzzOneInput(const uint8_t* data, size_t size);                                              \
    extern "C" int LLVMFuzzerInitialize(int*, char***) {                                                     \
        std::cerr.rdbuf(nullptr);                                                                          \
        return 0;                                                                                          \
    }                                                                                                      \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzzOneInput(data, size); } \
    static int fuzzOneInput(const uint8_t* data, size_t size)
#else
#define TORVEX_FUZZ_TARGET(name)                                                                           \
    static int fuzzOneInput(const uint8_t* data, size_t size);                                              \
    [[maybe_unused]] static const bool registered_##name = ::torvex::fuzz::registerTarget(#name, &fuzzOneInput); \
    static int fuzzOneInput(const uint8_t* data, size_t size)
#endif
