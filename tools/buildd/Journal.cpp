#include "Journal.h"

#include <iostream>
#include <mutex>
#include <string>

namespace torvex::buildd {

namespace {

// Parts of a line come from clients: control characters are shown escaped,
// so that nothing a client sends can move the cursor or forge a line.
std::string escaped(const std::string& line) {
    static const char* const kHex = "0123456789abcdef";
    std::string text;
    for (char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            text += c;
        } else {
            text += "\\x";
            text += kHex[byte >> 4];
            text += kHex[byte & 0xF];
        }
    }
    return text;
}

}  // namespace

void journal(const std::string& line) {
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    std::cerr << "torvex-buildd: " << escaped(line) << std::endl;
}

}  // namespace torvex::buildd
