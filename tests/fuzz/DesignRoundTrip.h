#pragma once

// What the circuit and monitor file targets share. A design file (any text)
// gives a record, no result (not YAML) or one of the errors the formats
// document: a missing or ill-typed key (the YAML library's representation
// error), an item type the catalog does not have, an "orient" without a
// complex number. A record that was read must write and read back the same,
// or saving a project would alter the user's schematic. Written orientations
// keep six decimals, so the "orient" text and the orientation are compared
// to that precision; writing the record read back must then give the same
// bytes again. (Texts that are not UTF-8 cannot survive a YAML file, so such
// records are not compared.)

#include <cfloat>
#include <cmath>
#include <complex>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <yaml-cpp/yaml.h>

#include "FuzzTarget.h"
#include "Utf8.h"
#include "log/Error.h"
#include "project/Design.h"

namespace torvex::fuzz {

// `read(stream)` as the formats may end it; any other exception is a fault.
template <class Document, class Read>
std::unique_ptr<Document> readDesign(const std::string& text, Read read) {
    std::istringstream stream(text);
    try {
        return read(stream);
    } catch (const YAML::InvalidNode& e) {
        fail(std::string("a YAML node was used after it was gone: ") + e.what());
    } catch (const YAML::RepresentationException&) {
    } catch (const Error& e) {
        check(e.status() == Status::NotFound, std::string("an unexpected error: ") + e.what());
    } catch (const std::runtime_error& e) {
        check(std::string(e.what()) == "Invalid format for complex number.",
              std::string("an unexpected error: ") + e.what());
    }
    return nullptr;
}

inline bool isUnicode(const Design& design) {
    for (const auto& [key, item] : design.items) {
        for (const auto& [name, value] : item.attributes) {
            if (!isUtf8(name) || !isUtf8(value)) return false;
        }
    }
    return true;
}

inline bool sameNumber(double a, double b) {
    return std::isnan(a) ? std::isnan(b) : a == b && std::signbit(a) == std::signbit(b);
}

// A part written with six decimals and read back.
inline bool sameToSixDecimals(double before, double after) {
    return std::abs(before - after) <= 5e-7 + 4 * DBL_EPSILON * std::abs(before);
}

inline void checkSameDesign(const Design& before, const Design& after) {
    check(before.items.size() == after.items.size(), "reading a written file gave another number of items");
    for (const auto& [key, item] : before.items) {
        auto found = after.items.find(key);
        check(found != after.items.end(), "an item came back under another key: " + key);
        const DesignItem& back = found->second;
        check(back.spec == item.spec, "an item came back with another type or shape: " + key);
        check(sameNumber(back.x, item.x) && sameNumber(back.y, item.y), "an item came back elsewhere: " + key);
        check(sameToSixDecimals(item.orientation.real(), back.orientation.real()) &&
                  sameToSixDecimals(item.orientation.imag(), back.orientation.imag()),
              "an item came back turned otherwise: " + key);
        ItemAttributes expected = item.attributes;
        expected.erase("orient");
        ItemAttributes got = back.attributes;
        check(got.erase("orient") == 1, "an item came back without \"orient\": " + key);
        for (const auto& [name, value] : expected) {
            auto gotValue = got.find(name);
            check(gotValue != got.end(), "an item came back without attribute \"" + name + "\": " + key);
            check(gotValue->second == value, "an item's attribute \"" + name + "\" came back as \"" + gotValue->second +
                                                 "\" instead of \"" + value + "\": " + key);
        }
        check(got.size() == expected.size(), "an item came back with more attributes: " + key);
        check(back.error == item.error, "an item came back with another error: " + key);
    }
}

// The round trip of one input: `read(std::istream&)` gives a
// std::unique_ptr<Document> (or throws), `write(const Document&)` the bytes.
// `same(before, after)` adds the document's own fields.
template <class Document, class Read, class Write, class Same>
void checkRoundTrip(const uint8_t* data, size_t size, Read read, Write write, Same same) {
    std::unique_ptr<Document> original = readDesign<Document>(std::string(asText(data, size)), read);
    if (!original || !isUnicode(*original)) return;

    const std::vector<char> written = write(*original);
    const std::string text(written.begin(), written.end());
    std::unique_ptr<Document> reread;
    try {
        std::istringstream stream(text);
        reread = read(stream);
    } catch (const std::exception& e) {
        fail("a written file cannot be read: " + std::string(e.what()) + "\n" + text);
    }
    if (!reread) fail("a written file is not YAML:\n" + text);
    checkSameDesign(*original, *reread);
    same(*original, *reread);

    const std::vector<char> rewritten = write(*reread);
    check(rewritten == written, "writing the record read back gave other bytes:\n" + text);
}

}  // namespace torvex::fuzz
