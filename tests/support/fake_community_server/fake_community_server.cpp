// The fake community service as a program of its own, for the browser tests that drive the page
// through the real tevra-headless: the two-host fake with its developers' thread, on loopback.
// It prints one line {"hosts": [...]} once both hosts listen, then reads one JSON command per line
// on its standard input and answers each with one JSON line on its standard output. It ends when
// its input ends (the test that started it ended), so it never outlives the test.
//
// Commands ("cmd"): "add_message" {room, text, author {steam, name, avatar}}, "push" {name, data},
// "set_live" {snapshot}, "dev_reply" {uid, text}, "requests" {path}, "threads", "logouts",
// "refuse_local" {answer: the refusal of the silent sign-in, or null to accept it again}.
//
// Threads: the main thread reads the commands; the fake's hosts serve on their own threads.
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/fake_community.h"
#include "tests/support/fake_community_feedback.h"

namespace {

using json = nlohmann::json;
using tevra::test::FakeAccount;
using tevra::test::FakeCommunity;
using tevra::test::FeedbackDesk;

std::string text_of(const json& v, const char* key) {
    return v.is_object() && v.contains(key) && v[key].is_string() ? v[key].get<std::string>() : "";
}

json run(FakeCommunity& fake, FeedbackDesk& desk, const json& c) {
    const std::string cmd = text_of(c, "cmd");
    if (cmd == "add_message") {
        const json author = c.value("author", json::object());
        FakeAccount who{text_of(author, "steam"), text_of(author, "name"), text_of(author, "avatar")};
        json msg = fake.add_message(text_of(c, "room"), text_of(c, "text"), who);
        return {{"ok", true}, {"msg", msg}};
    }
    if (cmd == "push") {
        fake.push_event(text_of(c, "name"), c.value("data", json()));
        return {{"ok", true}};
    }
    if (cmd == "set_live") {
        fake.set_live(c.value("snapshot", json::object()));
        return {{"ok", true}};
    }
    if (cmd == "dev_reply") {
        desk.add_dev_reply(text_of(c, "uid"), text_of(c, "text"));
        return {{"ok", true}};
    }
    if (cmd == "requests") {
        json out = json::array();
        for (const auto& r : fake.requests_to(text_of(c, "path"))) {
            out.push_back({{"host", r.host}, {"method", r.method}, {"target", r.target}, {"body", r.json_body()}});
        }
        return {{"ok", true}, {"requests", out}};
    }
    if (cmd == "threads") {
        std::lock_guard lock(desk.mutex);
        json out = json::object();
        for (const auto& [uid, messages] : desk.threads) out[uid] = messages;
        return {{"ok", true}, {"threads", out}};
    }
    if (cmd == "logouts") return {{"ok", true}, {"logouts", fake.logouts()}};
    if (cmd == "refuse_local") {
        const json answer = c.value("answer", json());
        fake.set_local_answer(answer.is_object() ? std::optional<json>(answer) : std::nullopt);
        return {{"ok", true}};
    }
    return {{"ok", false}, {"error", "unknown command"}};
}

}  // namespace

int main() {
    FakeCommunity fake;
    auto desk = std::make_shared<FeedbackDesk>();
    fake.add_routes(tevra::test::feedback_routes(desk));
    // The browser account has no picture: the page would fetch it from outside.
    fake.set_browser_account({"76561198000000001", "Browser Player", ""});
    std::cout << json{{"hosts", fake.start()}}.dump() << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.empty()) continue;
        json c = json::parse(line, nullptr, false);
        json answer = c.is_discarded() ? json{{"ok", false}, {"error", "not JSON"}} : run(fake, *desk, c);
        std::cout << answer.dump() << std::endl;
    }
    fake.stop();
    return 0;
}
