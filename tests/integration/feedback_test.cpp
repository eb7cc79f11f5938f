// The developers' thread against the fake community service: end to end through tevra-headless
// (identity, name, a message with a picture, the thread with the picture's address), and in
// process the send rules: a refusal's text, the next host only when the first surely did not get
// the message, and the feedback id percent-encoded into the thread's address.
#include <gtest/gtest.h>

#include <httplib.h>

#include "app/community/feedback.h"
#include "app/runtime/app.h"
#include "tests/support/fake_community.h"
#include "tests/support/fake_community_feedback.h"
#include "tests/support/headless_process.h"
#include "tests/support/temp_dir.h"

namespace tevra::app {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The program's path is looked up once, when the test binary loads, and the end-to-end test below
// starts tevra-headless from it.
const std::filesystem::path kHeadless = test::built_headless();

// A 1x1 PNG as the page's file reader hands it over.
const std::string kPngBase64 =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg"
    "==";

// The steps run in order and build on each other: the uid from fb_info is checked in the send
// body, the thread and the picture's address, and the final send expects the request count from
// the first send to be unchanged.
TEST(FeedbackHeadless, AMessageWithAPictureAndTheThread) {
    test::TempDir home;
    auto desk = std::make_shared<test::FeedbackDesk>();
    test::FakeCommunity fake;
    fake.add_routes(test::feedback_routes(desk));
    const auto hosts = fake.start();
    // Every endpoint except the community hosts points at this address, so only the fake community
    // service can answer; mirrors, updater and code hosting calls simply fail.
    const std::string closed = "http://127.0.0.1:9";
    test::HeadlessProcess headless(kHeadless, home.path(),
                                   {{"mirrors", {closed + "/"}},
                                    {"api_hosts", hosts},
                                    {"updater_endpoints", {closed + "/updater.json"}},
                                    {"code_hosting_api", closed},
                                    {"code_hosting_raw", closed},
                                    {"code_hosting_cdn", closed},
                                    {"lan_port", 0},
                                    {"time_scale", 0.01}});

    // Before anything is sent, the identity must already exist and be valid, and no name has been
    // set yet.
    const json info = headless.invoke("fb_info");
    ASSERT_EQ(info["ok"], true) << info.dump();
    const std::string uid = info["value"]["uid"];
    EXPECT_TRUE(is_valid_feedback_uid(uid));
    EXPECT_EQ(info["value"]["configured"], true);
    EXPECT_EQ(info["value"]["name"], "");

    // The surrounding spaces are dropped: the name reads back as "Tester", and the send body below
    // carries it in that trimmed form.
    EXPECT_EQ(headless.invoke("fb_set_name", {{"name", "  Tester  "}})["ok"], true);
    EXPECT_EQ(headless.invoke("fb_info")["value"]["name"], "Tester");

    const json sent = headless.invoke(
        "fb_send",
        {{"text", "the hud is off by one"}, {"images", {"data:image/png;base64," + kPngBase64}}});
    ASSERT_EQ(sent["ok"], true) << sent.dump();
    EXPECT_EQ(sent["value"]["ok"], true);
    // Exactly one POST is recorded across both hosts, which shows the message was not sent again.
    const auto posts = fake.requests_to("/ladder/api/fb/send");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].header("Content-Type"), "application/json");
    const json body = posts[0].json_body();
    // The whole body is compared as one object, so any added, missing or renamed key fails the
    // test, not just a changed value.
    EXPECT_EQ(body, json({{"images", {"data:image/png;base64," + kPngBase64}},
                          {"launcher", "1.4.26"},
                          {"name", "Tester"},
                          {"os", "linux"},
                          {"tevra", ""},
                          {"text", "the hud is off by one"},
                          {"uid", uid}}));

    // The reply is placed directly in the desk, so the thread has two messages: the user's message
    // first, then the developer's.
    desk->add_dev_reply(uid, "thanks, fixed in the next patch");
    const json thread = headless.invoke("fb_thread");
    ASSERT_EQ(thread["ok"], true) << thread.dump();
    const json& t = thread["value"];
    EXPECT_EQ(t["uid"], uid);
    const std::string img_base = t["img_base"];
    // Either host is accepted, because the program decides the order of the two hosts itself.
    EXPECT_TRUE(img_base == hosts[0] + "/ladder/api/fb/img/" ||
                img_base == hosts[1] + "/ladder/api/fb/img/")
        << img_base;
    ASSERT_EQ(t["messages"].size(), 2u);
    EXPECT_EQ(t["messages"][0]["text"], "the hud is off by one");
    EXPECT_EQ(t["messages"][0]["name"], "Tester");
    EXPECT_EQ(t["messages"][1]["author"], "dev");
    ASSERT_EQ(t["messages"][0]["images"].size(), 1u);

    // The picture as the page would show it: img_base, the name, "?uid=" and the id.
    const std::string name = t["messages"][0]["images"][0];
    const std::string host_only = img_base.substr(0, img_base.find("/ladder/"));
    httplib::Client client(host_only);
    auto picture = client.Get("/ladder/api/fb/img/" + name + "?uid=" + uid);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->status, 200);
    EXPECT_EQ(picture->body, desk->picture(name).value_or("missing"));
    // In a PNG file, bytes 1 to 3 spell "PNG", so the service stored the decoded picture rather
    // than its base64 text.
    EXPECT_EQ(picture->body.substr(1, 3), "PNG");

    // Too many pictures: a clear error and nothing sent.
    const json crowded = headless.invoke(
        "fb_send",
        {{"text", "x"},
         {"images", std::vector<std::string>(7, "data:image/png;base64," + kPngBase64)}});
    EXPECT_EQ(crowded["ok"], false);
    EXPECT_EQ(crowded["error"], "too many pictures: at most 6 go with one message");
    // The count is still 1, so the seven-picture limit is checked before any request goes out.
    EXPECT_EQ(fake.requests_to("/ladder/api/fb/send").size(), 1u);
}

class FeedbackCallsTest : public ::testing::Test {
protected:
    // home_ is declared before env_, and members are built in declaration order, so the temporary
    // home exists before XDG_DATA_HOME is pointed into it.
    FeedbackCallsTest() : env_("XDG_DATA_HOME", (home_ / "data").string()) {
        fake_.add_routes(test::feedback_routes(desk_));
        hosts_ = fake_.start();
        // Background measurements must not reorder the two hosts.
        fake_.fail(0, "/ladder/api/c/msgs", 500);
        fake_.fail(1, "/ladder/api/c/msgs", 500);
        make_app();
    }
    // A fresh App: a fresh ranking of the two hosts, host 0 first.
    void make_app() {
        Endpoints e = Endpoints::built_in();
        e.api_hosts = hosts_;
        e.mirrors = {};
        Timings t;
        t.time_scale = 0.01;
        // The old App is destroyed before the new one is built, so only one App at a time works
        // against the fake hosts and the data folder.
        app_.reset();
        app_ = std::make_unique<App>(e, t);
    }
    // The body is built first; if building fails, its error is returned and nothing reaches the
    // network.
    Result<json> send(const std::string& text) {
        auto body = feedback_post(*app_, text, {});
        if (!body) return body.error();
        return fb_send_call(*app_, *body);
    }

    test::TempDir home_;
    test::ScopedEnv env_;
    std::shared_ptr<test::FeedbackDesk> desk_ = std::make_shared<test::FeedbackDesk>();
    test::FakeCommunity fake_;
    std::vector<std::string> hosts_;
    std::unique_ptr<App> app_;
};

TEST_F(FeedbackCallsTest, RefusalsAndWhichHostGetsTheMessage) {
    // An empty error means the send must succeed; first_host and second_host are the number of
    // send requests each host must have received.
    const struct {
        const char* name;
        std::function<void()> script;
        std::string error;  // empty: accepted
        std::size_t first_host, second_host;
    } cases[] = {
        {"accepted as it is", [] {}, "", 1, 0},
        {"ok false without a reason",
         [this] {
             desk_->refuse_next_send({{"ok", false}});
         },
         "rejected", 1, 0},
        {"ok false with the service's text",
         [this] {
             desk_->refuse_next_send({{"ok", false}, {"error", "slow down"}});
         },
         "slow down", 1, 0},
        {"an answer that is not JSON",
         [this] { fake_.answer_raw(0, "/ladder/api/fb/send", "<html>", 200); }, "rejected", 1, 0},
        {"502 on the first host: the second gets it",
         [this] { fake_.fail(0, "/ladder/api/fb/send", 502); }, "", 1, 1},
        {"404 on the first host: the second gets it",
         [this] { fake_.fail(0, "/ladder/api/fb/send", 404); }, "", 1, 1},
        {"the first host takes the message but answers too late: not sent again",
         [this] { fake_.delay(0, "/ladder/api/fb/send", 2500ms); },
         "the community service did not answer in time", 1, 0},
        {"an answer nested too deeply to read: said so, not sent again",
         [this] {
             // Ten thousand brackets on each side make valid JSON that is deeper than the 64
             // levels the error names; it arrives with status 200, so the message was delivered
             // and is not sent to the second host.
             fake_.answer_raw(0, "/ladder/api/fb/send",
                              std::string(100000, '[') + std::string(100000, ']'), 200);
         },
         "the community service's answer could not be read (nested deeper than 64 levels)", 1, 0},
    };
    // clear_faults also removes the failures on the msgs route, so they are added again; the
    // request log is cleared and a fresh App starts with host 0 ranked first.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake_.clear_faults();
        fake_.fail(0, "/ladder/api/c/msgs", 500);
        fake_.fail(1, "/ladder/api/c/msgs", 500);
        fake_.clear_requests();
        make_app();
        c.script();
        auto answer = send(c.name);
        if (c.error.empty()) {
            ASSERT_TRUE(answer.ok()) << answer.error().message;
            EXPECT_EQ((*answer)["ok"], true);
        } else {
            ASSERT_FALSE(answer.ok());
            EXPECT_NE(answer.error().message.find(c.error), std::string::npos)
                << answer.error().message;
        }
        // r.host is the index of the host that got the request. For example, the 502 case must
        // come out as {1, 1} and every refusal as {1, 0}.
        std::size_t per_host[2] = {0, 0};
        for (const auto& r : fake_.requests_to("/ladder/api/fb/send")) ++per_host[r.host];
        EXPECT_EQ(per_host[0], c.first_host);
        EXPECT_EQ(per_host[1], c.second_host);
    }
}

TEST_F(FeedbackCallsTest, TheThreadOfAnEmptyOrNullAnswer) {
    // A uid with no messages yet gives an empty messages array rather than a failure.
    const std::string uid = feedback_uid(*app_);
    auto empty = fb_thread_call(*app_, uid);
    ASSERT_TRUE(empty.ok()) << empty.error().message;
    EXPECT_EQ((*empty)["messages"], json::array());
    EXPECT_EQ((*empty)["uid"], uid);

    fake_.answer_raw(0, "/ladder/api/fb/thread", "null", 200, "application/json");
    auto null_answer = fb_thread_call(*app_, uid);
    ASSERT_TRUE(null_answer.ok());
    // A JSON null is read as a thread with no messages key at all, unlike the empty-array case
    // above, yet the call still succeeds.
    EXPECT_EQ(*null_answer, json({{"img_base", hosts_[0] + "/ladder/api/fb/img/"}, {"uid", uid}}));

    fake_.answer_raw(0, "/ladder/api/fb/thread", "[1,2]", 200, "application/json");
    // A top-level array is valid JSON but not a thread, so the call fails.
    EXPECT_FALSE(fb_thread_call(*app_, uid).ok());

    // An answer that cannot be read is a failure, never an empty thread.
    fake_.answer_raw(0, "/ladder/api/fb/thread", "<html>", 200, "text/html");
    auto unreadable = fb_thread_call(*app_, uid);
    ASSERT_FALSE(unreadable.ok());
    EXPECT_EQ(unreadable.error().message,
              "the community service's answer could not be read (not JSON)");

    // An id with characters an address would take apart is encoded, not inserted as it is.
    fake_.clear_faults();
    fake_.clear_requests();
    (void)fb_thread_call(*app_, "a b&c");
    const auto asked = fake_.requests_to("/ladder/api/fb/thread");
    ASSERT_FALSE(asked.empty());
    // The space becomes %20 and the & becomes %26; left as is, the & would split the query and the
    // service would read the uid as "a b".
    EXPECT_EQ(asked[0].target, "/ladder/api/fb/thread?uid=a%20b%26c");
}

}  // namespace
}  // namespace tevra::app
