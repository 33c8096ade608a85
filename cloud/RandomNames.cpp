/*
 * Builds 32-digit lowercase hexadecimal names: request ids draw from one shared generator under a
 * lock, while each archive name gets its own freshly seeded generator.
 */
#include "cloud/RandomNames.h"

#include <mutex>
#include <random>

namespace torvex {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr std::size_t kNameLength = 32;

}  // namespace

std::string generateRequestId() {
    static std::mutex mutex;
    static std::mt19937 generator{std::random_device{}()};
    static std::uniform_int_distribution<int> digit(0, 15);

    std::string id(kNameLength, '0');
    std::lock_guard<std::mutex> lock(mutex);
    for (char& c : id) c = kHexDigits[digit(generator)];
    return id;
}

std::string generateArchiveName() {
    std::mt19937 generator{std::random_device{}()};
    std::string name(kNameLength, '0');
    // A 32-bit Mersenne Twister output shifted right by 28 keeps its top four bits, a value from 0
    // to 15 that indexes kHexDigits.
    for (char& c : name) c = kHexDigits[generator() >> 28];
    return name;
}

}  // namespace torvex
