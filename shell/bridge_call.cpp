/*
 * Reads one bridge call from raw text and writes answers and events back as JSON text. A call is
 * refused on its nesting depth, measured on the text before the parser sees it, then on its shape
 * once parsed. Answers are wrapped in an ok/value or ok/error envelope, and every outgoing text
 * goes through bridge_text so that invalid UTF-8 is replaced.
 */
#include "shell/bridge_call.h"

#include "base/json_nesting.h"

namespace tevra::shell {

nlohmann::json bridge_answer(const Result<nlohmann::json>& answer) {
    if (answer.ok()) return {{"ok", true}, {"value", *answer}};
    return {{"ok", false}, {"error", answer.error().message}};
}

Result<BridgeCall> read_bridge_call(std::string_view body) {
    // The depth is measured on the raw body, so deeply nested input is turned away before it
    // reaches the parser.
    if (base::json_nesting_depth(body, kBridgeCallMaxDepth) > kBridgeCallMaxDepth) {
        return Error::other("the call is nested deeper than " +
                            std::to_string(kBridgeCallMaxDepth) + " levels");
    }
    // With exceptions turned off, invalid JSON gives a discarded value instead of throwing, and
    // that is refused by the check below.
    nlohmann::json call = nlohmann::json::parse(body, nullptr, false);
    if (call.is_discarded() || !call.is_object() || !call.contains("cmd") ||
        !call["cmd"].is_string()) {
        return Error::other("the body must be {\"cmd\": NAME, \"args\": {...}}");
    }
    BridgeCall out;
    out.cmd = call["cmd"].get<std::string>();
    // args keeps whatever JSON type the page sent; only a missing args becomes an empty object.
    // Moving it out is fine because call is not used afterwards.
    out.args = call.contains("args") ? std::move(call["args"]) : nlohmann::json::object();
    return out;
}

std::string bridge_text(const nlohmann::json& value) {
    // The arguments mean compact output (-1) with no ASCII escaping, and invalid UTF-8 replaced
    // instead of making dump throw.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string bridge_text(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace tevra::shell
