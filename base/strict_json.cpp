/*
 * Parses JSON strictly into a Value tree that remembers each value's line and column, and reads
 * typed fields out of that tree with error texts naming the place. Parser keeps one cursor over
 * the text and an explicit stack of the arrays and objects still open, so neither parsing nor
 * Value's destructor recurses however deep the text nests. The readers check a value's kind, then
 * go one Depth level deeper through enter, which fails past the limit, before looking at children.
 * Numbers are kept as their source text and converted only when an integer reader asks.
 */
#include "base/strict_json.h"

#include <charconv>
#include <map>

#include "base/utf8.h"

namespace tevra::json {
namespace {

// Holds the text, the read position pos_, and a separate scan position for counting lines and
// columns; one Parser reads one document.
class Parser {
public:
    explicit Parser(std::string_view text) : s_(text) {}

    Result<Value> document() {
        skip_ws();
        Value root;
        // Iterative descent: skipped values may nest without limit, so no recursion here.
        std::vector<Value*> stack;
        // The root is begun before the loop; a scalar root leaves the stack empty and goes
        // straight to the trailing check.
        if (auto st = begin_value(root, stack); !st) return st.error();
        while (!stack.empty()) {
            // Only open containers are on the stack, each the last element of its parent, so the
            // parent's vector does not grow while it is there and the pointer stays valid;
            // emplace_back below may move finished siblings, never an ancestor.
            Value& top = *stack.back();
            skip_ws();
            if (top.kind == Value::Kind::Array) {
                if (peek() == ']') {
                    ++pos_;
                    stack.pop_back();
                    continue;
                }
                // A comma is needed only before the second and later items; begin_value already
                // consumed the opening bracket and blanks, so the first item follows directly.
                if (!top.items.empty()) {
                    if (peek() != ',') return fail("expected `,` or `]`");
                    ++pos_;
                    skip_ws();
                }
                top.items.emplace_back();
                Value& item = top.items.back();
                // "[1,]" fails here: after the comma begin_value sees ']' and reports "expected
                // value".
                if (auto st = begin_value(item, stack); !st) return st.error();
            } else {
                if (peek() == '}') {
                    ++pos_;
                    stack.pop_back();
                    continue;
                }
                if (!top.members.empty()) {
                    if (peek() != ',') return fail("expected `,` or `}`");
                    ++pos_;
                    skip_ws();
                }
                // Keys must be strings; begin_value checked the first key, and this covers each
                // key after a comma.
                if (peek() != '"') return fail("key must be a string");
                std::string key;
                if (auto st = string_body(key); !st) return st.error();
                skip_ws();
                if (peek() != ':') return fail("expected `:`");
                ++pos_;
                skip_ws();
                // Members are kept in text order with duplicates, so the readers decide what a
                // repeated key means.
                top.members.emplace_back(std::move(key), Value{});
                Value& member = top.members.back().second;
                if (auto st = begin_value(member, stack); !st) return st.error();
            }
        }
        skip_ws();
        // After the root closes only blanks may follow; "{} x" fails as trailing characters.
        if (pos_ != s_.size()) return fail("trailing characters");
        return root;
    }

private:
    // Reads a scalar into `v`, or opens an array/object and pushes it for the loop to fill.
    Status begin_value(Value& v, std::vector<Value*>& stack) {
        // The position is taken before anything is consumed, so a value is located at its first
        // character.
        set_position(v);
        if (pos_ >= s_.size()) return fail("EOF while parsing a value");
        char c = s_[pos_];
        switch (c) {
            case '{':
                ++pos_;
                v.kind = Value::Kind::Object;
                skip_ws();
                // Empty containers are finished here and never pushed, so the loop only sees
                // containers with at least one element.
                if (peek() == '}') {
                    ++pos_;
                    return {};
                }
                if (peek() != '"') return fail("key must be a string");
                stack.push_back(&v);
                return {};
            case '[':
                ++pos_;
                v.kind = Value::Kind::Array;
                skip_ws();
                if (peek() == ']') {
                    ++pos_;
                    return {};
                }
                stack.push_back(&v);
                return {};
            case '"': v.kind = Value::Kind::String; return string_body(v.text);
            case 't':
                v.kind = Value::Kind::Bool;
                v.boolean = true;
                return literal("true");
            case 'f': v.kind = Value::Kind::Bool; return literal("false");
            // null sets no kind or payload; the value keeps what it was constructed with.
            case 'n': return literal("null");
            default:
                // A number must start with '-' or a digit, so "+1" and ".5" are refused.
                if (c == '-' || (c >= '0' && c <= '9')) {
                    v.kind = Value::Kind::Number;
                    return number(v.text);
                }
                return fail("expected value");
        }
    }

    Status literal(std::string_view word) {
        // Compares the whole word, so a cut-off "tru" at the end of the text fails as "expected
        // value".
        if (s_.substr(pos_, word.size()) != word) return fail("expected value");
        pos_ += word.size();
        return {};
    }

    Status number(std::string& out) {
        std::size_t start = pos_;
        if (peek() == '-') ++pos_;
        // A leading zero stands alone: in "01" only "0" is read, and the 1 then fails where the
        // next token is expected.
        if (peek() == '0') {
            ++pos_;
        } else if (is_digit(peek())) {
            while (is_digit(peek())) ++pos_;
        } else {
            return fail("invalid number");
        }
        if (peek() == '.') {
            ++pos_;
            if (!is_digit(peek())) return fail("invalid number");
            while (is_digit(peek())) ++pos_;
        }
        if (peek() == 'e' || peek() == 'E') {
            ++pos_;
            if (peek() == '+' || peek() == '-') ++pos_;
            if (!is_digit(peek())) return fail("invalid number");
            while (is_digit(peek())) ++pos_;
        }
        // The exact source spelling, such as "-0.5e+3", is stored; the integer readers and
        // describe work from this text.
        out.assign(s_.substr(start, pos_ - start));
        return {};
    }

    Status string_body(std::string& out) {
        ++pos_;  // opening quote
        out.clear();
        while (true) {
            if (pos_ >= s_.size()) return fail("EOF while parsing a string");
            unsigned char c = static_cast<unsigned char>(s_[pos_]);
            if (c == '"') {
                ++pos_;
                return {};
            }
            // Raw bytes below 0x20 must be escaped inside strings.
            if (c < 0x20)
                return fail("control character (\\u0000-\\u001F) found while parsing a string");
            if (c == '\\') {
                ++pos_;
                if (pos_ >= s_.size()) return fail("EOF while parsing a string");
                char e = s_[pos_++];
                switch (e) {
                    case '"': out += '"'; break;
                    case '\\': out += '\\'; break;
                    case '/': out += '/'; break;
                    case 'b': out += '\b'; break;
                    case 'f': out += '\f'; break;
                    case 'n': out += '\n'; break;
                    case 'r': out += '\r'; break;
                    case 't': out += '\t'; break;
                    case 'u': {
                        auto first = hex4();
                        if (!first) return first.error();
                        std::uint32_t cp = *first;
                        if (cp >= 0xDC00 && cp <= 0xDFFF)
                            return fail("lone leading surrogate in hex escape");
                        if (cp >= 0xD800 && cp <= 0xDBFF) {
                            if (s_.substr(pos_, 2) != "\\u")
                                return fail("unexpected end of hex escape");
                            pos_ += 2;
                            auto second = hex4();
                            if (!second) return second.error();
                            if (*second < 0xDC00 || *second > 0xDFFF)
                                return fail("lone leading surrogate in hex escape");
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (*second - 0xDC00);
                        }
                        base::append_utf8(out, cp);
                        break;
                    }
                    default: return fail("invalid escape");
                }
                continue;
            }
            if (c < 0x80) {
                out += static_cast<char>(c);
                ++pos_;
                continue;
            }
            // Non-ASCII bytes are copied as they stand, but only when they form one well-formed
            // UTF-8 sequence; anything else stops the parse.
            std::size_t len = utf8_sequence_length(pos_);
            if (len == 0) return fail("invalid unicode code point");
            out.append(s_.substr(pos_, len));
            pos_ += len;
        }
    }

    // Length of a well-formed UTF-8 sequence at `at`, or 0.
    std::size_t utf8_sequence_length(std::size_t at) const {
        const base::Utf8Char c = base::decode_utf8(s_, at);
        return c.valid ? c.length : 0;
    }

    Result<std::uint32_t> hex4() {
        // Checks that all four digits are present before reading any, so the loop never reads past
        // the end.
        if (pos_ + 4 > s_.size()) return fail("EOF while parsing a string");
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            char c = s_[pos_++];
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= c - '0';
            else if (c >= 'a' && c <= 'f')
                v |= c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                v |= c - 'A' + 10;
            else
                return fail("invalid escape");
        }
        return v;
    }

    static bool is_digit(char c) { return c >= '0' && c <= '9'; }
    char peek() const { return pos_ < s_.size() ? s_[pos_] : '\0'; }

    void skip_ws() {
        while (pos_ < s_.size()) {
            char c = s_[pos_];
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n') break;
            ++pos_;
        }
    }

    // Line and column (1-based, columns counted in bytes) of the current position.
    std::pair<std::uint32_t, std::uint32_t> position() {
        // Counts newlines only from where the last call stopped, so reporting positions stays
        // linear over the whole parse as long as pos_ only moves forward.
        while (scanned_ < pos_ && scanned_ < s_.size()) {
            if (s_[scanned_] == '\n') {
                ++line_;
                column_ = 1;
            } else {
                ++column_;
            }
            ++scanned_;
        }
        return {line_, column_};
    }

    void set_position(Value& v) {
        auto [line, column] = position();
        v.line = line;
        v.column = column;
    }

    Error fail(std::string_view what) {
        auto [line, column] = position();
        return Error::other(std::string(what) + " at line " + std::to_string(line) + " column " +
                            std::to_string(column));
    }

    std::string_view s_;
    std::size_t pos_ = 0;
    // How far position() has counted; line_ and column_ describe the byte at this offset.
    std::size_t scanned_ = 0;
    std::uint32_t line_ = 1;
    std::uint32_t column_ = 1;
};

bool is_float_literal(std::string_view text) {
    // "-0" counts as floating point, so it is never read as an integer, alongside any text with a
    // fraction or exponent.
    return text.find_first_of(".eE") != std::string_view::npos || text == "-0";
}

template <typename T>
Result<T> read_integer(const Value& v, std::string_view type_name) {
    if (v.kind != Value::Kind::Number) return invalid_type(v, type_name);
    if (is_float_literal(v.text)) return invalid_type(v, type_name);
    T out{};
    auto [ptr, ec] = std::from_chars(v.text.data(), v.text.data() + v.text.size(), out);
    // from_chars must consume the whole text; a minus sign for an unsigned type or a value out of
    // range, such as 4294967296 as u32, ends here.
    if (ec != std::errc() || ptr != v.text.data() + v.text.size()) {
        return Error::other("invalid value: integer `" + v.text + "`, expected " +
                            std::string(type_name) + where(v));
    }
    return out;
}

}  // namespace

Value::~Value() {
    // A leaf or empty container has nothing to flatten, which also ends the destructor of every
    // value moved out below.
    if (items.empty() && members.empty()) return;
    std::vector<Value> pending;
    // Children are moved into a flat list and their own children taken before they are destroyed,
    // so each destroyed Value is already childless and no destructor recurses.
    auto take_children = [&pending](Value& v) {
        for (Value& item : v.items) pending.push_back(std::move(item));
        for (auto& member : v.members) pending.push_back(std::move(member.second));
        v.items.clear();
        v.members.clear();
    };
    take_children(*this);
    while (!pending.empty()) {
        Value v = std::move(pending.back());
        pending.pop_back();
        take_children(v);
    }
}

Result<Value> parse(std::string_view bytes) { return Parser(bytes).document(); }

std::string where(const Value& v) {
    return " at line " + std::to_string(v.line) + " column " + std::to_string(v.column);
}

std::string describe(const Value& v) {
    switch (v.kind) {
        case Value::Kind::Null: return "null";
        case Value::Kind::Bool: return v.boolean ? "boolean `true`" : "boolean `false`";
        case Value::Kind::String: return "string \"" + v.text + "\"";
        case Value::Kind::Number:
            return (is_float_literal(v.text) ? "floating point `" : "integer `") + v.text + "`";
        case Value::Kind::Array: return "sequence";
        case Value::Kind::Object: return "map";
    }
    return "value";
}

Error invalid_type(const Value& v, std::string_view expected) {
    return Error::other("invalid type: " + describe(v) + ", expected " + std::string(expected) +
                        where(v));
}

Result<Depth> Depth::enter(const Value& v) const {
    // Checks the level the child would have, so a reader fails on the first value that would go
    // past kLimit.
    if (level + 1 > kLimit) return Error::other("recursion limit exceeded" + where(v));
    return Depth{level + 1};
}

Result<std::vector<const Value*>> record_fields(const Value& v, Depth depth,
                                                std::string_view struct_name,
                                                const std::vector<std::string_view>& fields) {
    std::string expected = "struct " + std::string(struct_name);
    // A record may be written as an object keyed by field name or as an array of fields in
    // declared order.
    if (v.kind != Value::Kind::Object && v.kind != Value::Kind::Array) {
        return invalid_type(v, expected);
    }
    auto inner = depth.enter(v);
    if (!inner) return inner.error();
    std::vector<const Value*> slots(fields.size(), nullptr);
    if (v.kind == Value::Kind::Array) {
        // An array longer than the field list is refused at its first extra item; a shorter one
        // leaves the remaining slots null.
        if (v.items.size() > fields.size()) {
            return Error::other("invalid length " + std::to_string(v.items.size()) + ", expected " +
                                expected + " with " + std::to_string(fields.size()) + " elements" +
                                where(v.items[fields.size()]));
        }
        for (std::size_t i = 0; i < v.items.size(); ++i) slots[i] = &v.items[i];
        return slots;
    }
    // Keys not in the field list are skipped, a known key seen twice is an error, and fields
    // absent from the object stay null.
    for (const auto& [key, member] : v.members) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (key != fields[i]) continue;
            if (slots[i] != nullptr) {
                return Error::other("duplicate field `" + key + "`" + where(member));
            }
            slots[i] = &member;
            break;
        }
    }
    // The pointers point into v, so they are valid only as long as v lives.
    return slots;
}

Status read_record(const Value& v, Depth depth, std::string_view struct_name,
                   std::span<const std::string_view> fields,
                   const std::function<Status(std::size_t, const Value&, Depth)>& read_field) {
    std::string expected = "struct " + std::string(struct_name);
    if (v.kind != Value::Kind::Object && v.kind != Value::Kind::Array) {
        return invalid_type(v, expected);
    }
    auto inner = depth.enter(v);
    if (!inner) return inner.error();
    if (v.kind == Value::Kind::Array) {
        for (std::size_t i = 0; i < v.items.size(); ++i) {
            if (i == fields.size()) {
                return Error::other(
                    "invalid length " + std::to_string(v.items.size()) + ", expected " + expected +
                    " with " + std::to_string(fields.size()) + " elements" + where(v.items[i]));
            }
            // Fields are read in array order, each at the depth one below the record, and the
            // first failure is returned as it is.
            if (auto st = read_field(i, v.items[i], *inner); !st) return st;
        }
        return {};
    }
    std::vector<bool> seen(fields.size(), false);
    // Object members are handled in text order, not field order; unknown keys are passed over
    // without a call.
    for (const auto& [key, member] : v.members) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (key != fields[i]) continue;
            if (seen[i]) return Error::other("duplicate field `" + key + "`" + where(member));
            seen[i] = true;
            if (auto st = read_field(i, member, *inner); !st) return st;
            break;
        }
    }
    return {};
}

Result<bool> read_bool(const Value& v) {
    if (v.kind != Value::Kind::Bool) return invalid_type(v, "a boolean");
    return v.boolean;
}

Result<std::string> read_string(const Value& v) {
    if (v.kind != Value::Kind::String) return invalid_type(v, "a string");
    return v.text;
}

Result<std::uint32_t> read_u32(const Value& v) { return read_integer<std::uint32_t>(v, "u32"); }
Result<std::uint64_t> read_u64(const Value& v) { return read_integer<std::uint64_t>(v, "u64"); }
Result<std::int64_t> read_i64(const Value& v) { return read_integer<std::int64_t>(v, "i64"); }

Result<std::vector<std::string>> read_string_list(const Value& v, Depth depth) {
    return read_list<std::string>(v, depth, "a sequence",
                                  [](const Value& item, Depth) { return read_string(item); });
}

namespace {
template <typename T, typename F>
Result<std::vector<std::pair<std::string, T>>> read_map(const Value& v, Depth depth, F&& read_one) {
    if (v.kind != Value::Kind::Object) return invalid_type(v, "a map");
    auto inner = depth.enter(v);
    if (!inner) return inner.error();
    // A std::map makes a repeated key keep its last value and yields the pairs sorted by key;
    // every member is still read and checked first.
    std::map<std::string, T> merged;
    for (const auto& [key, member] : v.members) {
        Result<T> one = read_one(member);
        if (!one) return one.error();
        merged[key] = std::move(one).value();
    }
    return std::vector<std::pair<std::string, T>>(merged.begin(), merged.end());
}
}  // namespace

Result<std::vector<std::pair<std::string, bool>>> read_bool_map(const Value& v, Depth depth) {
    return read_map<bool>(v, depth, [](const Value& m) { return read_bool(m); });
}

Result<std::vector<std::pair<std::string, std::string>>> read_string_map(const Value& v,
                                                                         Depth depth) {
    return read_map<std::string>(v, depth, [](const Value& m) { return read_string(m); });
}

// Writes text as a JSON string literal, escaping the quote, the backslash and bytes below 0x20;
// bytes from 0x7F up go out unchanged.
void append_string_literal(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out.push_back(kHex[c >> 4]);
                    out.push_back(kHex[c & 15]);
                } else {
                    out.push_back(ch);
                }
        }
    }
    out.push_back('"');
}

}  // namespace tevra::json
