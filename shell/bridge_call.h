// Reading a page's call to the back end and writing what goes back, the same in both shells: a
// call is a JSON object {"cmd": NAME, "args": {...}} from an untrusted page or client, refused
// before it is parsed when it nests deeper than any command needs (a deep value would exhaust the
// stack where it is copied or written); answers and events are written with invalid UTF-8
// replaced, since command values carry file names as the system spells them. Any thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace tevra::shell {

// No command takes arguments nested anywhere near this deep.
inline constexpr std::size_t kBridgeCallMaxDepth = 64;

struct BridgeCall {
    std::string cmd;
    nlohmann::json args;  // an empty object when the call gave none
};

// The call in `body`, or the English reason it is refused.
Result<BridgeCall> read_bridge_call(std::string_view body);

// The envelope of one answer, as both shells send it back: {"ok": true, "value": V} or
// {"ok": false, "error": TEXT}.
nlohmann::json bridge_answer(const Result<nlohmann::json>& answer);

// `value` as JSON text with invalid UTF-8 replaced by U+FFFD.
std::string bridge_text(const nlohmann::json& value);
std::string bridge_text(const nlohmann::ordered_json& value);

}  // namespace tevra::shell
