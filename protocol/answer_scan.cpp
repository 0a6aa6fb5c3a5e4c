#include "protocol/answer_scan.h"

#include <string>
#include <utility>

#include "protocol/answer_processing.h"
#include "protocol/wire_names.h"

namespace velmor {

namespace {

// A string's bytes between its quotes, and whether an escape is among them.
struct Text {
    std::string_view raw;
    bool escaped = false;
};

// What the records of an answer depend on in one value.
struct Value {
    bool object = false;
    std::size_t children = 0;      // an object's members or an array's elements
    std::size_t firstDevices = 0;  // an object's first "devices" member: its children
    std::size_t objectDevices = 0; // the firstDevices of the children that are objects, added
    std::optional<Text> text;      // a string's
};

// The first occurrence of each top-level member that the answer handling reads.
struct TopLevel {
    std::optional<Value> request;
    std::optional<Value> id;
    std::optional<Value> devices;
    std::optional<Value> servers;
};

// Strict JSON in printable ASCII without line feeds (so that the line-feed repair leaves
// the text as it is) and without \u escapes: within it every key and string means to the
// tree's reader what it spells. Any step outside it gives false, and the caller parses.
class Scanner {
public:
    explicit Scanner(std::string_view payload) : text(payload) {}

    bool topLevel(TopLevel& top) {
        skipSpace();
        Value root;
        return peek() == '{' && object(1, root, &top) && atEnd();
    }

private:
    char peek() const { return pos < text.size() ? text[pos] : '\0'; }

    bool consume(char c) {
        if (peek() != c) {
            return false;
        }
        ++pos;
        return true;
    }

    void skipSpace() {
        while (peek() == ' ' || peek() == '\t' || peek() == '\r') {
            ++pos;
        }
    }

    bool atEnd() {
        skipSpace();
        return pos == text.size();
    }

    bool digits() {
        const std::size_t start = pos;
        while (peek() >= '0' && peek() <= '9') {
            ++pos;
        }
        return pos > start;
    }

    bool number() {
        consume('-');
        if (!consume('0') && !(peek() >= '1' && peek() <= '9' && digits())) {
            return false;
        }
        if (consume('.') && !digits()) {
            return false;
        }
        if (consume('e') || consume('E')) {
            consume('+') || consume('-');
            return digits();
        }
        return true;
    }

    bool literal(std::string_view word) {
        if (text.substr(pos, word.size()) != word) {
            return false;
        }
        pos += word.size();
        return true;
    }

    bool string(Text& out) {
        if (!consume('"')) {
            return false;
        }
        const std::size_t start = pos;
        for (;;) {
            const char c = peek();
            if (c == '"') {
                out.raw = text.substr(start, pos - start);
                ++pos;
                return true;
            }
            if (c < 0x20 || c > 0x7E) {
                return false; // the end, a control character or a byte the reader decodes
            }
            if (c == '\\') {
                ++pos;
                if (std::string_view(R"("\/bfnrt)").find(peek()) == std::string_view::npos) {
                    return false; // \u and invalid escapes are left to the reader
                }
                out.escaped = true;
            }
            ++pos;
        }
    }

    bool value(std::size_t depth, Value& out) {
        switch (peek()) {
        case '{':
            return object(depth + 1, out, nullptr);
        case '[':
            return array(depth + 1, out);
        case '"':
            return string(out.text.emplace());
        case 't':
            return literal("true");
        case 'f':
            return literal("false");
        case 'n':
            return literal("null");
        default:
            return number();
        }
    }

    static void addChild(Value& parent, const Value& child) {
        ++parent.children;
        if (child.object) {
            parent.objectDevices += child.firstDevices;
        }
    }

    bool array(std::size_t depth, Value& out) {
        ++pos;
        if (depth > maxJsonNesting) {
            return false;
        }
        skipSpace();
        if (consume(']')) {
            return true;
        }
        do {
            skipSpace();
            Value element;
            if (!value(depth, element)) {
                return false;
            }
            addChild(out, element);
            skipSpace();
        } while (consume(','));
        return consume(']');
    }

    // Only the first occurrence of a key counts, as the tree's lookup finds it. An escaped
    // key is none of these: each escape stands for a character that none of them holds.
    static void noteTopMember(const Text& key, const Value& member, TopLevel& top) {
        const std::pair<std::string_view, std::optional<Value>*> slots[] = {
            {MessageMember::request, &top.request},
            {MessageMember::id, &top.id},
            {MessageMember::devices, &top.devices},
            {MessageMember::servers, &top.servers}};
        for (const auto& [name, slot] : slots) {
            if (!key.escaped && key.raw == name && !*slot) {
                *slot = member;
            }
        }
    }

    bool object(std::size_t depth, Value& out, TopLevel* top) {
        ++pos;
        out.object = true;
        if (depth > maxJsonNesting) {
            return false;
        }
        skipSpace();
        if (consume('}')) {
            return true;
        }
        bool devicesSeen = false;
        do {
            skipSpace();
            Text key;
            if (!string(key)) {
                return false;
            }
            skipSpace();
            if (!consume(':')) {
                return false;
            }
            skipSpace();
            Value member;
            if (!value(depth, member)) {
                return false;
            }
            if (!devicesSeen && !key.escaped && key.raw == ServerMember::devices) {
                out.firstDevices = member.children;
                devicesSeen = true;
            }
            if (top != nullptr) {
                noteTopMember(key, member, *top);
            }
            addChild(out, member);
            skipSpace();
        } while (consume(','));
        return consume('}');
    }

    std::string_view text;
    std::size_t pos = 0;
};

// The member's text when it is a string without escapes; anything else is left to the
// full handling.
std::optional<std::string_view> plainText(const std::optional<Value>& member) {
    if (!member || !member->text || member->text->escaped) {
        return std::nullopt;
    }
    return member->text->raw;
}

} // namespace

std::optional<std::size_t> scanAnswerRecordCount(std::string_view payload,
                                                 const DiscoveryRequest& request) {
    TopLevel top;
    if (!Scanner(payload).topLevel(top)) {
        return std::nullopt;
    }
    const auto type = plainText(top.request);
    const auto id = plainText(top.id);
    if (!type || *type != discoveryAnswerType || !id || *id != request.id) {
        return std::nullopt;
    }
    std::size_t records = 0;
    // A member that is no object or array has no children, so it gives no record.
    if ((request.flags & RequestFlag::devices) != 0 && top.devices) {
        records += top.devices->children;
    }
    if ((request.flags & RequestFlag::servers) != 0 && top.servers) {
        records += top.servers->children + top.servers->objectDevices;
    }
    return records;
}

} // namespace velmor
