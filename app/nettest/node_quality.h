// The node-quality API of the community service: one signed-in JSON POST to
// "{host}/ladder/api/nq/{verb}", tried on the community hosts in their ranked order (a host that
// fails with a transport error or 502/503/504 is reported lost and the next is asked), and the page
// command `nq_api` for the verbs the page may use. Runs on a worker thread; blocks for the call.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/commands/dispatcher.h"

namespace tevra::app {

class App;

// What one POST gave: a transport failure (no status), or the status and the body text.
struct PostAnswer {
    bool transport_error = false;
    long status = 0;
    std::string body;
};
// Sends `body` as "application/json" to `url` within `limit` for the whole request, following no
// redirect.
using JsonPost = std::function<PostAnswer(const std::string& url, const std::string& body,
                                          std::chrono::milliseconds limit)>;

// The POST of the program (through the shared HTTP client).
PostAnswer post_json_http(const std::string& url, const std::string& body, std::chrono::milliseconds limit);

// The call: `body` (an object, else {}) with `token` set, POSTed to the ranked hosts. The parsed
// answer of the first host that answered with a success status, or none (also when that answer
// is not JSON).
std::optional<nlohmann::json> nq_call(App& app, const std::string& token, const std::string& verb,
                                      const nlohmann::json& body, const JsonPost& post = post_json_http);

// The page command: "unknown call" for verbs other than "marks" and "force",
// {"ok": false, "error": "auth"} without a sign-in, else the service's answer unchanged, or
// "the server does not answer".
Answer nq_api(App& app, const std::string& verb, const nlohmann::json& body,
              const JsonPost& post = post_json_http);

}  // namespace tevra::app
