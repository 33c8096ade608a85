#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Block-style YAML written straight into a buffer, byte for byte as the YAML
// library's emitter writes the same document (two spaces a level, sequences
// indented under their key, empty collections as "[]" and "{}", no newline
// at the end), at a fraction of its cost. Scalars are plain where the emitter
// leaves them plain, otherwise quoted by the emitter itself.
namespace torvex::yaml {

class BlockYamlWriter {
public:
    // False for a key the emitter writes in the explicit "? key" form
    // (yaml::writeKey): that layout is left to the emitter.
    static bool isSimpleKey(std::string_view key);

    // "key:" on a new line at `column`, the key as yaml::writeKey writes it.
    void key(size_t column, std::string_view text);
    // "- key:" on a new line at `column`: the first key of a mapping that is
    // an item of a sequence.
    void itemKey(size_t column, std::string_view text);

    // " value" after a key: as the emitter writes a string, or with
    // yaml::writeText's rules (control characters always quoted).
    void value(std::string_view text);
    void text(std::string_view text);
    void value(int32_t number);
    void value(bool flag);
    void emptySequence() { out_ += " []"; }
    void emptyMapping() { out_ += " {}"; }

    std::vector<char> bytes() const { return std::vector<char>(out_.begin(), out_.end()); }

private:
    void newLine(size_t column);
    enum class Controls { AsEmitted, Quoted };
    void scalar(std::string_view text, Controls controls);

    std::string out_;
};

}  // namespace torvex::yaml
