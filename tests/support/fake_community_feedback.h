// The fake community service's routes for the developers' thread, the usage ping and the log
// upload, installed with `FakeCommunity::add_routes(feedback_routes(desk))`. The desk holds what
// the hosts share: every installation's thread (messages and pictures), the developers' replies,
// and the uploaded logs. Thread-safe.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/fake_community.h"

namespace tevra::test {

struct FeedbackDesk {
    // A reply of the developers in the thread of `uid`.
    void add_dev_reply(const std::string& uid, const std::string& text);
    // The next fb/send answers this object instead of storing the message.
    void refuse_next_send(nlohmann::json answer);
    // The log uploads answer this object (default {"id": "L-{n}"}).
    void set_upload_answer(std::optional<nlohmann::json> answer);

    nlohmann::json thread(const std::string& uid) const;
    std::vector<std::string> uploads() const;
    // The stored bytes of a picture, when there is one of that name.
    std::optional<std::string> picture(const std::string& name) const;

    mutable std::mutex mutex;
    std::map<std::string, std::vector<nlohmann::json>> threads;
    std::map<std::string, std::pair<std::string, std::string>> pictures;  // name -> (uid, bytes)
    std::optional<nlohmann::json> next_send_answer;
    std::optional<nlohmann::json> upload_answer;
    std::vector<std::string> upload_bodies;
    int next_id = 1;
};

FakeCommunity::RouteInstaller feedback_routes(std::shared_ptr<FeedbackDesk> desk);

}  // namespace tevra::test
