/*
 * Keeps the feedback desk and installs its routes; each route lambda holds a shared pointer to the
 * desk, so the desk lives as long as the routes, and locks the desk's mutex before touching it.
 * fb/send decodes a message's pictures, stores them under generated names with the sender's uid,
 * and appends the message to that uid's thread, which fb/thread and fb/img read back. Developer
 * replies and player messages share one id counter.
 */
#include "tests/support/fake_community_feedback.h"

#include "base/base64.h"

namespace tevra::test {

using nlohmann::json;

// Dev replies carry a fixed timestamp, while player messages use 1800000000 plus their id.
void FeedbackDesk::add_dev_reply(const std::string& uid, const std::string& text) {
    std::lock_guard lock(mutex);
    threads[uid].push_back({{"id", next_id++},
                            {"author", "dev"},
                            {"name", "Developers"},
                            {"ts", 1800000000},
                            {"text", text},
                            {"images", json::array()}});
}

void FeedbackDesk::refuse_next_send(json answer) {
    std::lock_guard lock(mutex);
    next_send_answer = std::move(answer);
}

void FeedbackDesk::set_upload_answer(std::optional<json> answer) {
    std::lock_guard lock(mutex);
    upload_answer = std::move(answer);
}

// A uid with no thread answers {"messages": []}, not an error.
json FeedbackDesk::thread(const std::string& uid) const {
    std::lock_guard lock(mutex);
    auto it = threads.find(uid);
    return {{"messages", it == threads.end() ? json::array() : json(it->second)}};
}

std::vector<std::string> FeedbackDesk::uploads() const {
    std::lock_guard lock(mutex);
    return upload_bodies;
}

std::optional<std::string> FeedbackDesk::picture(const std::string& name) const {
    std::lock_guard lock(mutex);
    auto it = pictures.find(name);
    if (it == pictures.end()) return std::nullopt;
    return it->second.second;
}

FakeCommunity::RouteInstaller feedback_routes(std::shared_ptr<FeedbackDesk> desk) {
    return [desk](FakeCommunity& fake) {
        fake.post("/ladder/api/fb/send", [desk](const httplib::Request& req, httplib::Response& res,
                                                int) {
            // The scripted refusal is checked before any validation, so even a malformed body gets
            // it.
            const json body = FakeCommunity::body_json(req);
            std::lock_guard lock(desk->mutex);
            if (desk->next_send_answer) {
                FakeCommunity::reply_json(res, *desk->next_send_answer);
                // The refusal is one-shot: the send after it is handled normally.
                desk->next_send_answer.reset();
                return;
            }
            if (!body.is_object() || !body.value("uid", json()).is_string()) {
                FakeCommunity::reply_json(res, {{"ok", false}, {"error", "bad request"}});
                return;
            }
            // The check above proved uid is a string, so this conversion holds.
            const std::string uid = body["uid"];
            json names = json::array();
            for (const auto& image : body.value("images", json::array())) {
                // A non-string entry becomes an empty URL, which fails the prefix check and
                // refuses the send.
                const std::string url = image.is_string() ? image.get<std::string>() : "";
                const auto comma = url.find(',');
                // Only the text after the first comma of the data URL is decoded as base64.
                auto bytes =
                    base::decode_base64(comma == std::string::npos ? "" : url.substr(comma + 1));
                if (!url.starts_with("data:image/") || !bytes) {
                    FakeCommunity::reply_json(res, {{"ok", false}, {"error", "bad picture"}});
                    return;
                }
                // next_id is not yet advanced, so names carry the id the message will get: with
                // next_id 3 and two images, p3-0.png and p3-1.png.
                const std::string name = "p" + std::to_string(desk->next_id) + "-" +
                                         std::to_string(names.size()) + ".png";
                desk->pictures[name] = {uid, std::string(bytes->begin(), bytes->end())};
                names.push_back(name);
            }
            const int id = desk->next_id++;
            desk->threads[uid].push_back({{"id", id},
                                          {"author", "player"},
                                          {"name", body.value("name", "")},
                                          {"ts", 1800000000 + id},
                                          {"text", body.value("text", "")},
                                          {"images", names}});
            FakeCommunity::reply_json(res, {{"ok", true}, {"id", id}});
        });
        fake.get("/ladder/api/fb/thread",
                 [desk](const httplib::Request& req, httplib::Response& res, int) {
                     // No lock here: thread() takes the desk mutex itself, and std::mutex is not
                     // recursive.
                     FakeCommunity::reply_json(res, desk->thread(req.get_param_value("uid")));
                 });
        fake.get("/ladder/api/fb/img/(.+)", [desk](const httplib::Request& req,
                                                   httplib::Response& res, int) {
            const std::string name = req.matches[1];
            std::lock_guard lock(desk->mutex);
            auto it = desk->pictures.find(name);
            // A picture is served only when the uid query matches the uid it was sent with;
            // otherwise the answer is 404.
            if (it == desk->pictures.end() || it->second.first != req.get_param_value("uid")) {
                res.status = 404;
                return;
            }
            res.set_content(it->second.second, "image/png");
        });
        fake.get("/stats/api/ping", [](const httplib::Request&, httplib::Response& res, int) {
            FakeCommunity::reply_json(res, {{"ok", true}});
        });
        fake.post(
            "/stats/api/logs", [desk](const httplib::Request& req, httplib::Response& res, int) {
                std::lock_guard lock(desk->mutex);
                desk->upload_bodies.push_back(req.body);
                // By default the id counts uploads including this one, so the first upload gets
                // L-1.
                FakeCommunity::reply_json(
                    res, desk->upload_answer.value_or(
                             json{{"id", "L-" + std::to_string(desk->upload_bodies.size())}}));
            });
    };
}

}  // namespace tevra::test
