/*
 * Reads and writes the "widgets" sequence that circuit and monitor files share. Reading runs
 * loadDocument, then readWidgets, which builds each item with readItem through the factory, then
 * the caller's completion step, then Design::addItem. Writing sorts items with keyOrder and prints
 * each one through the fast block writer. It falls back to the YAML emitter when some attribute
 * name is not a simple key. Both paths print type_, x, y, then "orient", then the other attributes
 * by name, and coordinateText and orientationText produce text that the reader and
 * parseOrientation accept back.
 */
#include "formats/DesignFiles.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "formats/BlockYamlWriter.h"
#include "formats/YamlSupport.h"
#include "log/Logger.h"
#include "ports/Regex.h"

namespace torvex::design_file {

namespace {

// Shared by a regex miss and by a number that from_chars cannot take, so every unreadable "orient"
// gives callers one message.
constexpr const char* kBadOrientation = "Invalid format for complex number.";

double decimal(std::string_view text) {
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must convert: a trailing character throws, and so does a value outside
    // double's range (for example a run of 400 digits).
    if (error != std::errc() || end != text.data() + text.size()) throw std::runtime_error(kBadOrientation);
    return value;
}

std::string fixedSix(double value) {
    std::array<char, 400> text;  // %f of the largest double has 309 digits before the point
    // Six decimals in fixed notation: 0.5 gives "0.500000" and -1 gives "-1.000000".
    auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, 6);
    if (error != std::errc()) throw std::runtime_error("cannot format the orientation");
    return std::string(text.data(), end);
}

// A digit run's value order: fewer significant digits first, then by digits.
int compareDigitRuns(std::string_view a, std::string_view b) {
    // Leading zeros do not count, so "007" and "7" compare equal and "000" becomes empty.
    auto significant = [](std::string_view run) {
        size_t first = run.find_first_not_of('0');
        return first == std::string_view::npos ? std::string_view() : run.substr(first);
    };
    std::string_view sa = significant(a), sb = significant(b);
    // For "9" against "10", one significant digit against two gives -1 without comparing the
    // digits themselves.
    if (sa.size() != sb.size()) return sa.size() < sb.size() ? -1 : 1;
    return sa.compare(sb);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The longest run of digits that starts at `from`; it is empty when text[from] is not a digit.
std::string_view digitRun(std::string_view text, size_t from) {
    size_t end = from;
    while (end < text.size() && isDigit(text[end])) ++end;
    return text.substr(from, end - from);
}

// Builds one item from a widget mapping; `index` is zero-based, while messages count from 1
// ("widget 3 (Resistor)").
DesignItem readItem(const yaml::TreeNode& widget, size_t index, const DesignItemFactory& factory) {
    std::string what = "widget " + std::to_string(index + 1);
    if (!widget.isMapping()) throw YAML::RepresentationException(widget.mark, what + " must be a mapping");

    const std::string typeName = yaml::readField<std::string>(widget, "type_", what);
    // The type name is appended so that later messages name both the position and the type.
    what += " (" + typeName + ")";
    std::unique_ptr<DesignItem> item = factory.createItem(typeName);
    item->x = yaml::readField<double>(widget, "x", what);
    item->y = yaml::readField<double>(widget, "y", what);

    const yaml::TreeNode* attributes = widget.find("attributes");
    if (!attributes) yaml::throwMissingField(widget.mark, "attributes", what);
    if (!attributes->isMapping()) {
        throw YAML::RepresentationException(attributes->mark, what + ": \"attributes\" must be a mapping");
    }
    const std::string orientation = yaml::readField<std::string>(*attributes, "orient", what);
    try {
        item->orientation = parseOrientation(orientation);
    } catch (const std::exception& e) {
        // Where it is: the parser's own text names no line and no key.
        throw YAML::RepresentationException(attributes->find("orient")->mark, what + ": \"orient\": " + e.what());
    }
    // A mapping's children alternate key and value, so the loop steps by two; the i + 1 bound
    // skips a final key that has no value.
    const std::vector<yaml::TreeNode>& entries = attributes->children;
    for (size_t i = 0; i + 1 < entries.size(); i += 2) {
        std::string key = yaml::convert<std::string>(entries[i], what + ": an attribute name");
        const yaml::TreeNode& value = entries[i + 1];
        // "orient" is copied here as text too; both writers skip it in the table and print the
        // parsed orientation instead. A key repeated in the mapping keeps its last value.
        item->attributes[std::move(key)] = value.isScalar() ? value.text : std::string();
    }
    return std::move(*item);
}

}  // namespace

// Kind "circuit" with an empty name gives "a circuit file"; with the name "main" it gives circuit
// "main".
std::optional<yaml::TreeNode> loadDocument(std::istream& stream, const char* fileKind, const std::string& documentName) {
    const std::string named = documentName.empty() ? std::string("a ") + fileKind + " file"
                                                   : std::string(fileKind) + " \"" + documentName + "\"";
    std::optional<yaml::TreeNode> document = yaml::loadTree(stream, named);
    // An empty document passes as null, while a scalar or sequence root throws.
    if (document && !document->isMapping() && !document->isNull()) {
        throw YAML::RepresentationException(document->mark, std::string("a ") + fileKind +
                                                                " file must be a mapping with \"widgets\"");
    }
    return document;
}

void readWidgets(const yaml::TreeNode& root, const DesignItemFactory& factory, Design& design,
                 const std::function<void(DesignItem&)>& complete, const char* documentKind,
                 const std::string& documentName) {
    const yaml::TreeNode* widgets = root.find("widgets");
    // A missing or null "widgets" adds nothing; any other value that is not a sequence throws.
    if (!widgets || widgets->isNull()) return;
    if (!widgets->isSequence()) throw YAML::RepresentationException(widgets->mark, "\"widgets\" must be a sequence");

    for (size_t i = 0; i < widgets->children.size(); ++i) {
        DesignItem item = readItem(widgets->children[i], i, factory);
        // Runs before addItem, so the key that addItem picks already sees what completion added,
        // such as a circuit's empty "Name".
        if (complete) complete(item);
        bool replaced = false;
        std::string key = design.addItem(std::move(item), &replaced);
        if (replaced) {
            // An empty documentName with kind "circuit" prints "of a circuit"; the name "main"
            // prints "of circuit \"main\"".
            log << LogLevel::WARNING << "Item \"" << key << "\" of " << (documentName.empty() ? "a " : "")
                << documentKind << (documentName.empty() ? "" : " \"" + documentName + "\"")
                << " replaces an earlier item of the same name" << std::endl;
        }
    }
}

namespace {

using Entry = std::pair<const std::string, DesignItem>;
using Attribute = std::pair<const std::string, std::string>;

// Sorts pointers into design.items rather than copies, and they stay valid only while the design
// is left unchanged.
std::vector<const Entry*> entriesInKeyOrder(const Design& design) {
    std::vector<const Entry*> entries;
    entries.reserve(design.items.size());
    for (const auto& entry : design.items) entries.push_back(&entry);
    std::sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) { return keyOrder(a->first, b->first); });
    return entries;
}

// The attribute table has no order of its own: written by name, after "orient".
std::vector<const Attribute*> attributesByName(const DesignItem& item) {
    std::vector<const Attribute*> attributes;
    attributes.reserve(item.attributes.size());
    for (const auto& attribute : item.attributes) {
        if (attribute.first != "orient") attributes.push_back(&attribute);
    }
    // Plain byte order of names here, not keyOrder.
    std::sort(attributes.begin(), attributes.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
    return attributes;
}

void writeWidgets(YAML::Emitter& out, const Design& design) {
    out << YAML::Key << "widgets" << YAML::Value;
    if (design.items.empty()) {
        // An empty sequence in flow style, giving "widgets: []".
        out << YAML::Flow << YAML::BeginSeq << YAML::EndSeq;
        return;
    }
    out << YAML::BeginSeq;
    for (const Entry* entry : entriesInKeyOrder(design)) {
        const DesignItem& item = entry->second;
        out << YAML::BeginMap;
        out << YAML::Key << "type_" << YAML::Value << item.spec.typeName;
        out << YAML::Key << "x" << YAML::Value << coordinateText(item.x);
        out << YAML::Key << "y" << YAML::Value << coordinateText(item.y);
        out << YAML::Key << "attributes" << YAML::Value << YAML::BeginMap;
        out << YAML::Key << "orient" << YAML::Value << orientationText(item.orientation);
        for (const Attribute* attribute : attributesByName(item)) {
            yaml::writeKey(out, attribute->first);
            out << YAML::Value;
            yaml::writeText(out, attribute->second);
        }
        out << YAML::EndMap << YAML::EndMap;
    }
    out << YAML::EndSeq;
}

// Only attribute names are checked; a single name the block writer cannot print as a plain key
// sends the whole design to the emitter.
bool hasOnlySimpleKeys(const Design& design) {
    for (const auto& [key, item] : design.items) {
        for (const auto& [name, value] : item.attributes)
            if (!yaml::BlockYamlWriter::isSimpleKey(name)) return false;
    }
    return true;
}

}  // namespace

std::vector<char> writeDocument(const Design& design, std::optional<bool> isMain) {
    if (!hasOnlySimpleKeys(design)) return writeDocumentWithEmitter(design, isMain);
    yaml::BlockYamlWriter out;
    if (isMain) {
        // "is_main" is written only when the optional holds a value.
        out.key(0, "is_main");
        out.value(*isMain);
    }
    out.key(0, "widgets");
    // With no items the loop below does nothing, and "widgets" gets an empty sequence.
    if (design.items.empty()) out.emptySequence();
    for (const Entry* entry : entriesInKeyOrder(design)) {
        const DesignItem& item = entry->second;
        // Indents 2, 4 and 6 nest the entry, its fields and its attribute mapping under "widgets";
        // the entry's first key goes through itemKey and the rest through key.
        out.itemKey(2, "type_");
        out.value(item.spec.typeName);
        out.key(4, "x");
        out.value(coordinateText(item.x));
        out.key(4, "y");
        out.value(coordinateText(item.y));
        out.key(4, "attributes");
        out.key(6, "orient");
        out.value(orientationText(item.orientation));
        for (const Attribute* attribute : attributesByName(item)) {
            out.key(6, attribute->first);
            out.text(attribute->second);
        }
    }
    return out.bytes();
}

std::vector<char> writeDocumentWithEmitter(const Design& design, std::optional<bool> isMain) {
    YAML::Emitter out;
    out << YAML::BeginMap;
    if (isMain) out << YAML::Key << "is_main" << YAML::Value << *isMain;
    writeWidgets(out, design);
    out << YAML::EndMap;
    // Emitter errors are checked once, after the whole document has been built.
    if (!out.good()) throw std::runtime_error("could not write the document: " + out.GetLastError());
    return yaml::bytesOf(out);
}

std::string orientationText(std::complex<double> orientation) {
    // A negative imaginary part prints after the "+", as in 0.000000+-1.000000j;
    // parseOrientation's pattern accepts that sign, so the text reads back.
    return fixedSix(orientation.real()) + "+" + fixedSix(orientation.imag()) + "j";
}

std::complex<double> parseOrientation(const std::string& text) {
    // Compiled once. It searches rather than matching the whole text, so surrounding text is
    // ignored and the first pair wins. Each part needs digits before any point: "1.5+.5j" finds no
    // match.
    static const Regex kComplex(R"((-?\d+(\.\d+)?)\+(-?\d+(\.\d+)?)j)");
    std::optional<RegexMatch> match = kComplex.search(text);
    if (!match) throw std::runtime_error(kBadOrientation);
    // Groups 1 and 3 hold the real and imaginary numbers; groups 2 and 4 are only their fractions.
    return {decimal((*match)[1]), decimal((*match)[3])};
}

std::string coordinateText(double value) {
    // These are YAML's own spellings, so reading the coordinate back as a double gives the special
    // value again.
    if (std::isnan(value)) return ".nan";
    if (std::isinf(value)) return value < 0 ? "-.inf" : ".inf";
    std::array<char, 32> text;
    // Seventeen significant digits let every double read back to the same value; general format
    // drops trailing zeros, so 40 prints "40".
    auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::general, 17);
    if (error != std::errc()) throw std::runtime_error("cannot format a coordinate");
    return std::string(text.data(), end);
}

// Walks both keys together: two digit runs compare by value, and all other bytes compare as
// unsigned chars. "Wire#2" comes before "Wire#10" because the run "2" has fewer significant digits
// than "10".
bool keyOrder(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            std::string_view runA = digitRun(a, i), runB = digitRun(b, j);
            if (int order = compareDigitRuns(runA, runB); order != 0) return order < 0;
            i += runA.size();
            j += runB.size();
        } else {
            if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
            ++i;
            ++j;
        }
    }
    // When one key is used up while the other has more left, the shorter key comes first ("R1"
    // before "R1a").
    if (i < a.size() || j < b.size()) return i == a.size();  // a ran out first
    // Reached only when the digit runs were equal in value but not in length, as with "a01" and
    // "a1". The plain comparison puts "a01" first, so distinct keys never compare equal.
    return a < b;  // equal but for leading zeros: keep the order strict
}

}  // namespace torvex::design_file
