// The strict reader of the JSON records the launcher loads (settings.json, launcher.json, install
// records). Stricter than a general JSON library: the document is parsed into a tree that keeps
// members in file order with their duplicates and positions, and the record readers below decide
// what counts as an error (duplicate members, wrong types, number classes, depth), each error text
// naming the line and column of the fault. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace tevra::json {

struct Value {
    enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    // The decoded contents of a string, or the literal text of a number as written.
    std::string text;
    std::vector<Value> items;
    std::vector<std::pair<std::string, Value>> members;
    std::uint32_t line = 1;
    std::uint32_t column = 1;

    Value() = default;
    Value(const Value&) = default;
    Value(Value&&) noexcept = default;
    Value& operator=(const Value&) = default;
    Value& operator=(Value&&) noexcept = default;
    // Takes nested values apart without recursion, so a document nested a million levels deep
    // (allowed inside skipped members) cannot overflow the stack when it goes away.
    ~Value();

    bool is_null() const { return kind == Kind::Null; }
};

// Parses one JSON document: white space is space, tab, CR and LF only (a byte-order mark is an
// error), one value, then only white space. Nesting is not limited here (skipped values have no
// limit); the record readers limit what they read.
Result<Value> parse(std::string_view bytes);

// " at line L column C" for the position of `v`.
std::string where(const Value& v);
// "invalid type: <what v is>, expected <expected> at line L column C".
Error invalid_type(const Value& v, std::string_view expected);
// How a value is named in error texts: "null", "boolean `true`", "string \"x\"", "integer `5`",
// "floating point `1.5`", "sequence", "map".
std::string describe(const Value& v);

// Nesting depth of what is read: the top-level value is level 1; at most 127 levels.
struct Depth {
    int level = 0;
    static constexpr int kLimit = 127;
    // The depth for reading the contents of `v` (an array or object), or the error when too deep.
    Result<Depth> enter(const Value& v) const;
};

// A record given as an object (members matched by exact name, others skipped, a named member
// given twice refused with "duplicate field `name`") or as an array of the member values in
// declaration order (missing trailing elements are absent, one too many is an error). Answers
// one slot per declared field: the member's value, or nullptr when absent.
Result<std::vector<const Value*>> record_fields(const Value& v, Depth depth,
                                                std::string_view struct_name,
                                                const std::vector<std::string_view>& fields);

// The same rules, reading as it goes: for an object, `read_field(index, value, inner_depth)` runs
// for each member that names a field, in file order, and a named member met a second time is
// refused with "duplicate field `name`" at that point; for an array, it runs for each element in
// order and an element beyond the last field is refused. The first error ends the reading.
Status read_record(const Value& v, Depth depth, std::string_view struct_name,
                   std::span<const std::string_view> fields,
                   const std::function<Status(std::size_t, const Value&, Depth)>& read_field);

Result<bool> read_bool(const Value& v);
Result<std::string> read_string(const Value& v);
// Integers must be written without fraction or exponent; "-0" counts as a fraction.
Result<std::uint32_t> read_u32(const Value& v);
Result<std::uint64_t> read_u64(const Value& v);
Result<std::int64_t> read_i64(const Value& v);

// A string array, a map of string to bool and a map of string to string: the later of two equal
// keys wins.
Result<std::vector<std::string>> read_string_list(const Value& v, Depth depth);
Result<std::vector<std::pair<std::string, bool>>> read_bool_map(const Value& v, Depth depth);
Result<std::vector<std::pair<std::string, std::string>>> read_string_map(const Value& v,
                                                                         Depth depth);

// Reads every element of an array with `read_one(element, depth)`.
template <typename T, typename F>
Result<std::vector<T>> read_list(const Value& v, Depth depth, std::string_view expected,
                                 F&& read_one) {
    if (v.kind != Value::Kind::Array) return invalid_type(v, expected);
    auto inner = depth.enter(v);
    if (!inner) return inner.error();
    std::vector<T> out;
    out.reserve(v.items.size());
    for (const Value& item : v.items) {
        Result<T> one = read_one(item, *inner);
        if (!one) return one.error();
        out.push_back(std::move(one).value());
    }
    return out;
}

// Appends `text` as a JSON string: quotes and backslashes escaped, control characters in their
// short form where JSON has one and as \u00XX otherwise, every other byte as it is. The launcher's
// own writers use it, so records and signed texts come out byte for byte the same way.
void append_string_literal(std::string& out, std::string_view text);

}  // namespace tevra::json
