/*
 * Writes block-style YAML keys and scalars straight into a string buffer. newLine starts each
 * entry at a given column. Scalars go through a plain-text fast path and are handed to the YAML
 * emitter only when they might need quoting or escaping. Keys and text() use writeText's quoting
 * rules, while value() uses the emitter's default string output.
 */
#include "formats/BlockYamlWriter.h"

#include <algorithm>
#include <charconv>

#include "formats/YamlSupport.h"

namespace torvex::yaml {

namespace {

bool isAlphanumeric(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool isPlainMark(char c) {
    switch (c) {
        case '_': case '.': case '/': case '(': case ')': case '+': case '-': case '$': case '=': case ';': case '<':
        case '^': case ' ': return true;
        default: return false;
    }
}

// Text the emitter surely writes plain: letters, digits, a few marks that
// are no indicator, inner spaces; not a word that reads as null, not a lone
// "-" or one followed by a space. Anything else goes to the emitter.
bool surelyPlain(std::string_view text) {
    // Leading or trailing spaces would be lost if written plain, so they go to the emitter.
    if (text.empty() || text.front() == ' ' || text.back() == ' ') return false;
    // These spellings would read back as null rather than as a string.
    if (text == "null" || text == "Null" || text == "NULL") return false;
    // A "-" alone or followed by a space would start a sequence item.
    if (text.front() == '-' && (text.size() == 1 || text[1] == ' ')) return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return isAlphanumeric(c) || isPlainMark(c); });
}

}  // namespace

// Only the key's length decides; the emitter's explicit-key form applies past
// kLongestPlainKeyBytes.
bool BlockYamlWriter::isSimpleKey(std::string_view key) { return key.size() <= kLongestPlainKeyBytes; }

void BlockYamlWriter::newLine(size_t column) {
    // No newline before the first entry, and none is ever added after the last, so the output has
    // no leading blank line and no final newline.
    if (!out_.empty()) out_ += '\n';
    out_.append(column, ' ');
}

void BlockYamlWriter::key(size_t column, std::string_view text) {
    newLine(column);
    scalar(text, Controls::Quoted);
    out_ += ':';
}

void BlockYamlWriter::itemKey(size_t column, std::string_view text) {
    newLine(column);
    out_ += "- ";
    scalar(text, Controls::Quoted);
    out_ += ':';
}

void BlockYamlWriter::value(std::string_view text) {
    out_ += ' ';
    scalar(text, Controls::AsEmitted);
}

void BlockYamlWriter::text(std::string_view text) {
    out_ += ' ';
    scalar(text, Controls::Quoted);
}

void BlockYamlWriter::value(int32_t number) {
    char digits[16];
    // Any int32_t needs at most 11 characters (for example "-2147483648"), so 16 always fits and
    // the error result is not checked.
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, number);
    out_ += ' ';
    out_.append(digits, end);
}

void BlockYamlWriter::value(bool flag) { out_ += flag ? " true" : " false"; }

void BlockYamlWriter::scalar(std::string_view text, Controls controls) {
    if (surelyPlain(text)) {
        out_ += text;
        return;
    }
    // Each scalar gets a fresh emitter, so only that scalar's own output is appended.
    YAML::Emitter emitter;
    if (controls == Controls::Quoted) {
        writeText(emitter, std::string(text));
    } else {
        emitter << std::string(text);
    }
    out_.append(emitter.c_str(), emitter.size());
}

}  // namespace torvex::yaml
