/*
 * Helpers the exported functions share to move text and name lists across the C interface.
 */
#include "api/CallFrame.h"

#include <climits>
#include <cstring>

namespace torvex::api {

int copyText(const std::string& text, char* dst, int dstLen) {
    if (text.size() >= static_cast<size_t>(INT_MAX)) throw Error(Status::Failed, "text too long for the C interface");
    // Counts the NUL: "abc" needs 4, so a 3-byte buffer stays untouched and 4 is returned.
    const int needed = static_cast<int>(text.size()) + 1;
    if (dst != nullptr && dstLen >= needed) std::memcpy(dst, text.c_str(), static_cast<size_t>(needed));
    return needed;
}

std::vector<std::string> unpackNames(const char* names, int count) {
    std::vector<std::string> list;
    if (names == nullptr) return list;
    for (int i = 0; i < count; ++i) {
        list.emplace_back(names);
        // Steps past the name just read and its NUL to the start of the next one.
        names += list.back().size() + 1;
    }
    return list;
}

std::string joinList(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) {
        text += item;
        text += '\n';
    }
    return text;
}

}  // namespace torvex::api
