/*
 * Reads one YAML document into a TreeNode tree. loadTree parses the stream's text with libyaml's
 * event parser, and retries with yaml-cpp's when libyaml fails or the text holds NEL, LS or PS.
 * Both feed a TreeBuilder that nests nodes through a stack of open collections and throws on any
 * alias. convert and readField return strings and plain decimals directly; other values go through
 * a temporary yaml-cpp node, so results and messages match YamlSupport.
 */
#include "formats/YamlTree.h"

#include <yaml-cpp/eventhandler.h>
#include <yaml.h>

#include <charconv>
#include <sstream>
#include <stdexcept>

#include "formats/YamlSupport.h"
#include "log/Logger.h"

namespace torvex::yaml {

namespace {

// Thrown when libyaml is not used or fails; loadTree catches it and retries with yaml-cpp.
struct ParseFailure {};

// Assembles the tree from events of either parser.
class TreeBuilder {
public:
    explicit TreeBuilder(std::string documentName) : documentName_(std::move(documentName)) {}

    // Example: MapStart, Scalar "a", Scalar "1", MapEnd makes the mapping the root and pushes it,
    // adds "a" and "1" as its children, and close pops it.
    void add(TreeNode node) {
        const bool collection = node.kind == TreeNode::Kind::Sequence || node.kind == TreeNode::Kind::Mapping;
        TreeNode* added;
        if (open_.empty()) {
            root_ = std::move(node);
            added = &*root_;
        } else {
            // Only the innermost collection grows, so pointers to the open
            // ones stay valid.
            added = &open_.back()->children.emplace_back(std::move(node));
        }
        if (collection) open_.push_back(added);
    }
    void close() { open_.pop_back(); }
    [[noreturn]] void refuseAlias(const YAML::Mark& mark) const {
        throw YAML::RepresentationException(mark, documentName_ + ": YAML aliases are not allowed in project files");
    }

    std::optional<TreeNode> take() { return std::move(root_); }

private:
    std::string documentName_;
    std::optional<TreeNode> root_;
    std::vector<TreeNode*> open_;  // innermost last
};

TreeNode makeNode(TreeNode::Kind kind, const YAML::Mark& mark, std::string text = {}) {
    TreeNode node;
    node.kind = kind;
    node.mark = mark;
    node.text = std::move(text);
    return node;
}

// libyaml's parser, events taken one at a time.
class EventParser {
public:
    // libyaml reads the string in place, so text must outlive the parser, as it does inside
    // parseWithLibyaml.
    explicit EventParser(const std::string& text) {
        yaml_parser_initialize(&parser_);
        yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    }
    ~EventParser() {
        if (held_) yaml_event_delete(&event_);
        yaml_parser_delete(&parser_);
    }
    EventParser(const EventParser&) = delete;
    EventParser& operator=(const EventParser&) = delete;

    // The next event, deleted with this object's next call or end.
    const yaml_event_t& next() {
        if (held_) yaml_event_delete(&event_);
        // held_ stays false after a failure, so neither the next call nor the destructor deletes
        // an event libyaml did not fill.
        held_ = yaml_parser_parse(&parser_, &event_);
        if (!held_) throw ParseFailure{};
        return event_;
    }

private:
    yaml_parser_t parser_;
    yaml_event_t event_;
    bool held_ = false;
};

YAML::Mark markOf(const yaml_mark_t& at) {
    YAML::Mark mark;
    mark.pos = static_cast<int>(at.index);
    mark.line = static_cast<int>(at.line);
    mark.column = static_cast<int>(at.column);
    return mark;
}

// As the YAML library reads it: an untagged plain "~", "null", "Null",
// "NULL" or nothing at all is null.
bool readsAsNull(const yaml_event_t& scalar) {
    // A tagged scalar such as "!!str null" or a quoted "null" stays a scalar with text "null". A
    // plain "key:" with nothing after it gives an empty plain scalar and so a Null node.
    if (scalar.data.scalar.tag || scalar.data.scalar.style != YAML_PLAIN_SCALAR_STYLE) return false;
    const std::string_view text(reinterpret_cast<const char*>(scalar.data.scalar.value), scalar.data.scalar.length);
    return text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL";
}

// The first document through libyaml; nothing when the stream has none.
// Throws ParseFailure for text libyaml does not take.
std::optional<TreeNode> parseWithLibyaml(const std::string& text, TreeBuilder& builder) {
    EventParser parser(text);
    for (;;) {
        const yaml_event_t& event = parser.next();
        const YAML::Mark mark = markOf(event.start_mark);
        switch (event.type) {
            case YAML_STREAM_END_EVENT:
            // Stops at the first document's end, so later documents are never parsed; an empty
            // stream reaches STREAM_END with no root and returns nothing.
            case YAML_DOCUMENT_END_EVENT: return builder.take();
            case YAML_ALIAS_EVENT: builder.refuseAlias(mark);
            case YAML_SEQUENCE_END_EVENT:
            case YAML_MAPPING_END_EVENT: builder.close(); break;
            case YAML_SEQUENCE_START_EVENT: builder.add(makeNode(TreeNode::Kind::Sequence, mark)); break;
            case YAML_MAPPING_START_EVENT: builder.add(makeNode(TreeNode::Kind::Mapping, mark)); break;
            case YAML_SCALAR_EVENT:
                if (readsAsNull(event)) {
                    builder.add(makeNode(TreeNode::Kind::Null, mark));
                } else {
                    builder.add(makeNode(TreeNode::Kind::Scalar, mark,
                                         std::string(reinterpret_cast<const char*>(event.data.scalar.value),
                                                     event.data.scalar.length)));
                }
                break;
            default: break;
        }
    }
}

// NEL, LS and PS break lines for libyaml, which reads YAML 1.1, but not for
// the YAML library, which writes them unescaped inside quotes.
bool hasYaml11LineBreaks(const std::string& text) {
    return text.find("\xC2\x85") != std::string::npos || text.find("\xE2\x80\xA8") != std::string::npos ||
           text.find("\xE2\x80\xA9") != std::string::npos;
}

// The YAML library's own events, for text libyaml refuses or reads otherwise
// that the library has always taken (a DEL character inside quotes, say).
class LibraryEvents : public YAML::EventHandler {
public:
    explicit LibraryEvents(TreeBuilder& builder) : builder_(builder) {}

    void OnDocumentStart(const YAML::Mark&) override {}
    void OnDocumentEnd() override {}
    // yaml-cpp reports nulls as their own event, while libyaml's path tests each scalar with
    // readsAsNull; both give Kind::Null.
    void OnNull(const YAML::Mark& mark, YAML::anchor_t) override { builder_.add(makeNode(TreeNode::Kind::Null, mark)); }
    void OnAlias(const YAML::Mark& mark, YAML::anchor_t) override { builder_.refuseAlias(mark); }
    void OnScalar(const YAML::Mark& mark, const std::string&, YAML::anchor_t, const std::string& value) override {
        builder_.add(makeNode(TreeNode::Kind::Scalar, mark, value));
    }
    void OnSequenceStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {
        builder_.add(makeNode(TreeNode::Kind::Sequence, mark));
    }
    void OnSequenceEnd() override { builder_.close(); }
    void OnMapStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {
        builder_.add(makeNode(TreeNode::Kind::Mapping, mark));
    }
    void OnMapEnd() override { builder_.close(); }

private:
    TreeBuilder& builder_;
};

std::optional<TreeNode> parseWithLibrary(const std::string& text, TreeBuilder& builder) {
    std::istringstream stream(text);
    YAML::Parser parser(stream);
    LibraryEvents events(builder);
    // Only the first document is handled, as with libyaml; an empty text sends no events and
    // take() returns nothing.
    parser.HandleNextDocument(events);
    return builder.take();
}

// The node as the YAML library holds it, for conversions by its rules.
YAML::Node libraryNode(const TreeNode& node) {
    // Only a scalar keeps its content; a sequence or mapping becomes an empty one, which is enough
    // for convert to fail and describe it by kind.
    switch (node.kind) {
        case TreeNode::Kind::Scalar: return YAML::Node(node.text);
        case TreeNode::Kind::Sequence: return YAML::Node(YAML::NodeType::Sequence);
        case TreeNode::Kind::Mapping: return YAML::Node(YAML::NodeType::Map);
        default: return YAML::Node(YAML::NodeType::Null);
    }
}

// Plain decimal numbers, the common case, without building a library node;
// from_chars reads them as the library's stream does. Anything else: nothing.
std::optional<double> plainDecimal(const std::string& text) {
    // from_chars takes no leading '+', so such text goes the library way. Example: "-2.5e1" gives
    // -25, while "0x1A" or ".inf" fails the character check.
    if (text.empty() || text.front() == '+') return std::nullopt;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) return std::nullopt;
    }
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed and in range: "1e" stops after "1" and so falls back to the
    // library.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

const TreeNode* TreeNode::find(std::string_view key) const {
    if (kind != Kind::Mapping) return nullptr;
    // Keys sit at even and values at odd positions, and a trailing odd child is never read. Only
    // scalar keys match and the first wins: for children a, 1, a, 2, find("a") gives 1.
    for (size_t i = 0; i + 1 < children.size(); i += 2) {
        if (children[i].kind == Kind::Scalar && children[i].text == key) return &children[i + 1];
    }
    return nullptr;
}

std::optional<TreeNode> loadTree(std::istream& stream, const std::string& documentName) {
    recoverStream(stream);
    std::string text;
    char block[1 << 16];
    while (stream.read(block, sizeof block) || stream.gcount() > 0) text.append(block, static_cast<size_t>(stream.gcount()));
    std::optional<TreeNode> root;
    try {
        TreeBuilder builder(documentName);
        if (hasYaml11LineBreaks(text)) throw ParseFailure{};
        root = parseWithLibyaml(text, builder);
    } catch (const ParseFailure&) {
        try {
            // The retry builds from an empty tree; the first builder went out of scope with
            // whatever libyaml had added.
            TreeBuilder builder(documentName);
            root = parseWithLibrary(text, builder);
        } catch (const YAML::RepresentationException&) {
            // Caught ahead of YAML::Exception, from which it derives, so an alias reaches the
            // caller instead of being logged.
            throw;  // an alias
        } catch (const YAML::ParserException& e) {
            // yaml-cpp's text names the line and column, which the user needs.
            log << LogLevel::ERROR << "Parsing error: " << e.what() << std::endl;
            return std::nullopt;
        } catch (const YAML::Exception&) {
            log << LogLevel::ERROR << "General YAML Exception: " << std::endl;
            return std::nullopt;
        }
    }
    // Text with no document content, empty or only comments, gives a default Null node, not
    // nothing; only a yaml-cpp error gives nothing.
    return root ? std::move(root) : TreeNode{};
}

template <class T>
T convert(const TreeNode& node, const std::string& what) {
    // A scalar's text is returned as is; a null node still goes through yaml-cpp and reads as
    // "null".
    if constexpr (std::is_same_v<T, std::string>) {
        if (node.isScalar()) return node.text;
    }
    if constexpr (std::is_same_v<T, double>) {
        // Plain decimals skip the library node; anything plainDecimal refuses still converts by
        // yaml-cpp's rules.
        if (node.isScalar()) {
            if (std::optional<double> value = plainDecimal(node.text)) return *value;
        }
    }
    try {
        return yaml::convert<T>(libraryNode(node), what);
    } catch (const YAML::RepresentationException& e) {
        // The temporary node has no position, so the message is rethrown at the tree node's mark;
        // msg is the text without a position.
        throw YAML::RepresentationException(node.mark, e.msg);
    }
}

template <class T>
T readField(const TreeNode& mapping, const char* key, const std::string& what) {
    const TreeNode* value = mapping.find(key);
    // Only an absent key is missing; a key with a null value goes on to convert.
    if (!value) throwMissingField(mapping.mark, key, what);
    return convert<T>(*value, what + ": \"" + key + "\"");
}

template std::string convert<std::string>(const TreeNode&, const std::string&);
template int32_t convert<int32_t>(const TreeNode&, const std::string&);
template bool convert<bool>(const TreeNode&, const std::string&);
template double convert<double>(const TreeNode&, const std::string&);
template std::string readField<std::string>(const TreeNode&, const char*, const std::string&);
template int32_t readField<int32_t>(const TreeNode&, const char*, const std::string&);
template bool readField<bool>(const TreeNode&, const char*, const std::string&);
template double readField<double>(const TreeNode&, const char*, const std::string&);

}  // namespace torvex::yaml
