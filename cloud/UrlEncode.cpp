/*
 * Percent-encodes every byte outside letters, digits and "-._~", using uppercase hexadecimal.
 */
#include "cloud/UrlEncode.h"

namespace torvex {

std::string urlEncode(std::string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(value.size());
    for (char c : value) {
        // Unsigned, so bytes above 0x7F compare and shift as 128..255.
        auto byte = static_cast<unsigned char>(c);
        bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                          (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                          byte == '~';
        if (unreserved) {
            encoded += c;
        } else {
            encoded += '%';
            // For example, a space (0x20) gives high nibble 2 and low nibble 0, so it becomes
            // "%20".
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0x0F];
        }
    }
    return encoded;
}

}  // namespace torvex
