// Wraps the 8-bit PCRE2 API. The #define must come before pcre2.h to select the 8-bit functions.
// The constructor compiles the pattern and tries JIT; the destructor frees it. search runs one
// match and turns PCRE2's offset vector into string_views into the subject. The compiled code is
// kept as void* and cast back by asCode.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "ports/Regex.h"

#include <pcre2.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace torvex {
namespace {

// pcre2_get_error_message returns a negative value for an unknown code or a short buffer; the
// numeric text is used then.
std::string errorText(int code) {
    PCRE2_UCHAR buffer[256];
    int length = pcre2_get_error_message(code, buffer, sizeof buffer);
    return length < 0 ? "PCRE2 error " + std::to_string(code) : std::string(reinterpret_cast<char*>(buffer), length);
}

pcre2_code* asCode(void* code) { return static_cast<pcre2_code*>(code); }

struct MatchDataDeleter {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

}  // namespace

Regex::Regex(std::string_view pattern) {
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), 0, &errorCode,
                                     &errorOffset, nullptr);
    if (!code) {
        throw std::logic_error("Invalid regular expression at offset " + std::to_string(errorOffset) + ": " +
                               errorText(errorCode));
    }
    // Without JIT support the interpreter is used; both give the same matches.
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    // code_ is set only after compilation succeeds. A throw above leaves no constructed object, so
    // the destructor never frees an unset pointer.
    code_ = code;
}

Regex::~Regex() { pcre2_code_free(asCode(code_)); }

std::optional<RegexMatch> Regex::search(std::string_view subject, std::size_t from) const {
    if (from > subject.size()) return std::nullopt;
    // The match data is sized for the pattern's groups. The deleter frees it on every path,
    // including the throws below.
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(
        pcre2_match_data_create_from_pattern(asCode(code_), nullptr));
    if (!data) throw std::bad_alloc();

    int rc = pcre2_match(asCode(code_), reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), from, 0,
                         data.get(), nullptr);
    // No match is the only negative result that is not an error.
    if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
    if (rc < 0) throw std::runtime_error("Regular expression search failed: " + errorText(rc));

    uint32_t groupCount = pcre2_get_ovector_count(data.get());
    const PCRE2_SIZE* offsets = pcre2_get_ovector_pointer(data.get());
    RegexMatch match;
    match.groups.reserve(groupCount);
    for (uint32_t i = 0; i < groupCount; ++i) {
        PCRE2_SIZE begin = offsets[2 * i];
        PCRE2_SIZE end = offsets[2 * i + 1];
        // rc is one more than the highest group that was set. Groups at or past it, and groups
        // marked PCRE2_UNSET, become empty views.
        bool unset = begin == PCRE2_UNSET || i >= static_cast<uint32_t>(rc);
        // The views point into `subject`, so it must outlive the match.
        match.groups.push_back(unset ? std::string_view() : subject.substr(begin, end - begin));
    }
    match.begin = offsets[0];
    match.end = offsets[1];
    return match;
}

}  // namespace torvex
