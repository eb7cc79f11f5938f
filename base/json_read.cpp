/*
 * Lookup helpers over nlohmann::json that check a value's type before reading it, so absent or
 * mistyped members give null, a fallback or none.
 */
#include "base/json_read.h"

namespace tevra::base {

using nlohmann::json;

const json& member(const json& v, const char* key) {
    // A static null lets member return a reference that stays valid for any caller, even when
    // nothing was found.
    static const json null_value;
    if (!v.is_object()) return null_value;
    auto it = v.find(key);
    return it == v.end() ? null_value : *it;
}

json member_or(const json& v, const char* key, json fallback) {
    if (!v.is_object()) return fallback;
    auto it = v.find(key);
    return it == v.end() ? fallback : *it;
}

std::string text_or_empty(const json& v) {
    return v.is_string() ? v.get<std::string>() : std::string();
}

std::optional<std::string> text_at(const json& v, const char* key) {
    const json& x = member(v, key);
    if (!x.is_string()) return std::nullopt;
    return x.get<std::string>();
}

std::optional<std::uint64_t> unsigned_of(const json& v) {
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    // A non-negative value stored as signed is accepted; a negative one, such as -1, gives none.
    if (v.is_number_integer() && v.get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(v.get<std::int64_t>());
    return std::nullopt;
}

std::optional<double> number_at(const json& v, const char* key) {
    const json& x = member(v, key);
    if (!x.is_number()) return std::nullopt;
    return x.get<double>();
}

std::optional<double> number_at(const json& v, const char* outer, const char* inner) {
    // When the outer member is missing, member yields null and the inner lookup then gives none.
    return number_at(member(v, outer), inner);
}

}  // namespace tevra::base
