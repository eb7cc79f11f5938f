#include "shell/bridge_call.h"

namespace tevra::shell {

std::size_t json_nesting_depth(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool in_string = false;
    bool escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
            if (deepest > limit) return deepest;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

Result<BridgeCall> read_bridge_call(std::string_view body) {
    if (json_nesting_depth(body, kBridgeCallMaxDepth) > kBridgeCallMaxDepth) {
        return Error::other("the call is nested deeper than " +
                            std::to_string(kBridgeCallMaxDepth) + " levels");
    }
    nlohmann::json call = nlohmann::json::parse(body, nullptr, false);
    if (call.is_discarded() || !call.is_object() || !call.contains("cmd") ||
        !call["cmd"].is_string()) {
        return Error::other("the body must be {\"cmd\": NAME, \"args\": {...}}");
    }
    BridgeCall out;
    out.cmd = call["cmd"].get<std::string>();
    out.args = call.contains("args") ? std::move(call["args"]) : nlohmann::json::object();
    return out;
}

std::string bridge_text(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string bridge_text(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace tevra::shell
