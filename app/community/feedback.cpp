/*
 * Builds and sends feedback messages to the developers and reads back the sender's feedback
 * thread. A uid kept in the settings identifies the sender. `feedback_post` assembles the JSON
 * body with the name, the versions and the pictures. `fb_send_call` posts that body to the ranked
 * API hosts itself and stops at the first host that may have received it. `fb_thread_call` goes
 * through `call_community` and adds the image address of the host that answered.
 */
#include "app/community/feedback.h"

#include <algorithm>

#include "app/community/community_client.h"
#include "app/game/game.h"
#include "app/runtime/app.h"
#include "app/runtime/data_folder.h"
#include "app/runtime/version.h"
#include "app/servers/host_lists.h"
#include "app/servers/reach.h"
#include "base/hex_text.h"
#include "base/json_nesting.h"
#include "base/json_read.h"
#include "base/unicode_text.h"
#include "core/http/text_answer.h"
#include "core/update/state.h"
#include "platform/random.h"

namespace tevra::app {
namespace {

using nlohmann::json;

// Answered by both the send call and the thread call when no API host is configured.
constexpr const char* kNotConfigured = "feedback is not configured in this build";

std::vector<std::string> ranked_hosts(App& app) {
    return app.reach().rank_hosts(ReachService::Api, app.host_lists().api_host_list());
}

}  // namespace

// 36 characters of 0-9, a-f or '-'. Eighteen random bytes in lower hex give exactly 36 hex digits,
// so a generated uid passes, while an uppercase one does not and is replaced.
bool is_valid_feedback_uid(std::string_view uid) {
    return uid.size() == 36 && std::all_of(uid.begin(), uid.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-';
           });
}

std::string feedback_uid(App& app) {
    // The lock is held through the check, the generation and the save, so concurrent callers end
    // up with one uid.
    auto settings = app.user_settings.lock();
    if (!is_valid_feedback_uid(settings->fb_uid)) {
        try {
            auto bytes = platform::random_bytes(18);
            // With fewer than 18 bytes, or if the random source throws, the stored value is
            // returned unchanged.
            if (bytes.size() == 18) {
                settings->fb_uid = base::lower_hex(bytes);
                save_settings(*settings);
            }
        } catch (const std::exception&) {
            // Without the system's random source the stored value stays.
        }
    }
    return settings->fb_uid;
}

json fb_info(App& app) {
    const std::string uid = feedback_uid(app);
    const std::string name = app.user_settings.with([](const Settings& s) { return s.fb_name; });
    // Counts as configured when at least one API host is ranked.
    return json{{"configured", !ranked_hosts(app).empty()}, {"name", name}, {"uid", uid}};
}

void fb_set_name(App& app, std::string_view name) {
    // Trimmed again after the cut, because the first 48 characters can end in a space.
    const std::string kept =
        base::trim_unicode_space(base::first_chars(base::trim_unicode_space(name), 48));
    auto settings = app.user_settings.lock();
    settings->fb_name = kept;
    save_settings(*settings);
}

std::string installed_mod_version(App& app) {
    auto game = find_game_dir(app);
    // Empty when no game folder is found.
    if (!game) return {};
    return core::read_state(core::patch_target(*game)).version;
}

Result<std::string> feedback_post(App& app, const std::string& text,
                                  const std::vector<std::string>& images) {
    // Limits are checked before the uid is read or created.
    if (images.size() > kFeedbackMaxPictures) {
        return Error::other("too many pictures: at most " + std::to_string(kFeedbackMaxPictures) +
                            " go with one message");
    }
    std::size_t picture_bytes = 0;
    for (const auto& image : images) picture_bytes += image.size();
    if (picture_bytes > kFeedbackMaxPictureBytes) {
        return Error::other("the pictures are too big together: at most " +
                            std::to_string(kFeedbackMaxPictureBytes >> 20) + " MiB per message");
    }
    const std::string uid = feedback_uid(app);
    const std::string name = app.user_settings.with([](const Settings& s) { return s.fb_name; });
    json post = json::object();
    post["images"] = images;
    post["launcher"] = launcher_version();
    post["name"] = name;
    post["os"] = "linux";
    post["tevra"] = installed_mod_version(app);
    post["text"] = text;
    post["uid"] = uid;
    // Compact output with the map's sorted keys. Invalid UTF-8 is replaced rather than thrown on.
    return post.dump(-1, ' ', false, json::error_handler_t::replace);
}

Result<json> fb_send_call(App& app, const std::string& body) {
    // Starts as the not-configured text, so an empty host list answers with it.
    std::string last_error = kNotConfigured;
    for (const std::string& host : ranked_hosts(app)) {
        core::TextRequest request;
        request.method = "POST";
        request.url = host + "/ladder/api/fb/send";
        request.headers = {{"Content-Type", "application/json"}};
        request.body = body;
        request.time_limit = app.timings().feedback_send_limit();
        core::TextAnswer answer = core::request_text(request);
        if (answer.answered()) {
            // The message may have arrived: an answer that cannot be read is its own failure,
            // never a reason to send it again elsewhere. A short answer that is merely not JSON
            // counts as null ("rejected" below); one too large or too deep says so.
            auto read = read_answer_json(answer.body, answer.unreadable, "the community service's");
            // An unreadable or too-deep answer is an error. A short body that is merely not JSON
            // becomes null and is reported as "rejected".
            if (!read && (!answer.unreadable.empty() ||
                          base::json_nesting_depth(answer.body, base::kMaxOutsideJsonDepth) >
                              base::kMaxOutsideJsonDepth)) {
                return read.error();
            }
            json value = read ? std::move(read).value() : json();
            if (base::member(value, "ok") == json(true)) return value;
            if (auto error = base::text_at(value, "error")) return Error::other(*error);
            return Error::other("rejected");
        }
        // Only a host in trouble is demoted; the loop still moves on as long as the request surely
        // never arrived.
        if (answer.host_in_trouble()) app.reach().mark_host_lost(ReachService::Api, host);
        if (!answer.detail.empty()) append_log_line("feedback: " + answer.detail);
        last_error = answer.failure;
        // A message that may have arrived is not sent again to another host: the developers
        // would read it twice.
        if (!answer.surely_not_delivered()) return Error::other(last_error);
    }
    // Reached only when every host failed without the message arriving, or when there was no host
    // at all.
    return Error::other(last_error);
}

Result<json> fb_thread_call(App& app, const std::string& uid) {
    CommunityCall call;
    call.path = "/ladder/api/fb/thread?uid=" + core::percent_encode(uid);
    call.time_limit = std::chrono::milliseconds(20000);
    call.no_host_text = kNotConfigured;
    auto answer = call_community(app, call);
    if (!answer) return answer.error();
    // An answer that cannot be read is a failure, not an empty thread.
    auto read = answer_json(*answer);
    if (!read) return read.error();
    json value = std::move(read).value();
    // A null answer counts as an empty thread.
    if (value.is_null()) value = json::object();
    if (!value.is_object()) return Error::other("the feedback thread came in an unknown form");
    // Images load from the same host that answered the thread.
    value["img_base"] = answer->host + "/ladder/api/fb/img/";
    value["uid"] = uid;
    return value;
}

}  // namespace tevra::app
