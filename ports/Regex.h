#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace torvex {

// One successful match: the whole match is group 0. A group that took no
// part in the match is empty.
struct RegexMatch {
    std::vector<std::string_view> groups;
    std::size_t begin = 0;
    std::size_t end = 0;

    std::string_view operator[](std::size_t group) const { return groups.at(group); }
};

// A compiled PCRE2 pattern (JIT-compiled where the platform allows). PCRE2
// backtracks on the heap, so a lazy `[\s\S]*?` over a megabyte of source
// neither recurses per character nor blows the stack the way
// std::regex does. Patterns are byte-oriented: \w and \s are ASCII classes.
// A compiled pattern is immutable and may be shared between threads.
class Regex {
public:
    // Throws std::logic_error for a malformed pattern (a programming error).
    explicit Regex(std::string_view pattern);
    ~Regex();
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    // The first match starting at or after `from`. Throws std::runtime_error
    // when the engine gives up (resource limits), so a failure to search is
    // never mistaken for "no match".
    std::optional<RegexMatch> search(std::string_view subject, std::size_t from = 0) const;

private:
    void* code_;  // pcre2_code_8*, kept opaque so users need no PCRE2 headers
};

}  // namespace torvex
