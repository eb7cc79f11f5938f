/*
 * Tests the command dispatcher on a CommandTable: the table's names and modes, routing of every
 * name to its own handler, the check for commands without a handler, unknown names, argument
 * validation messages, optional arguments, synchronous and parallel asynchronous answers, handlers
 * that throw, and one real handler from make_command_table. call_command answers a result
 * directly. dispatch_command takes a reply callback and answers false for a name it does not know.
 */
#include "app/commands/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "app/main/command_registry.h"
#include "tests/support/app_harness.h"

namespace tevra::app {
namespace {

using nlohmann::json;

using test::call_command;

// Members start in declaration order: harness first, so app and shell bind to parts of a harness
// that already exists.
class DispatcherTest : public ::testing::Test {
protected:
    test::AppHarness harness;
    App& app = harness.app();
    test::FakeShell& shell = harness.shell();
    // A table with no handler set: each test sets the ones it routes to.
    CommandTable table;
};

// 59 entries with 59 distinct names means no name appears twice; 27 of them are asynchronous.
TEST_F(DispatcherTest, KnowsTheFiftyNineCommandsOnce) {
    std::set<std::string_view> names;
    int async = 0;
    for (const auto& c : table.commands()) {
        names.insert(c.name);
        if (c.mode == CommandMode::Async) ++async;
    }
    EXPECT_EQ(table.commands().size(), 59u);
    EXPECT_EQ(names.size(), 59u);
    EXPECT_EQ(async, 27);
}

TEST_F(DispatcherTest, EveryCommandReachesItsOwnHandler) {
    // Routing: each name reaches its own handler; a table's command without one says so.
    for (const auto& c : table.commands()) {
        std::string name(c.name);
        table.set_handler(name, [name](App&, const Args&) -> Answer { return json(name); });
    }
    // A table with no handlers, used to get the "has no handler" error for the same arguments.
    CommandTable fresh;
    for (const auto& c : table.commands()) {
        // Give every required argument a value of its kind so the handler runs.
        json args = json::object();
        for (const auto& a : c.args) {
            switch (a.kind) {
                case ArgKind::Text: args[std::string(a.key)] = "x"; break;
                case ArgKind::Bool: args[std::string(a.key)] = true; break;
                case ArgKind::Number: args[std::string(a.key)] = 1; break;
                case ArgKind::Json: args[std::string(a.key)] = json::object(); break;
                case ArgKind::TextList: args[std::string(a.key)] = json::array({"a"}); break;
                case ArgKind::TextMap: args[std::string(a.key)] = json{{"k", "v"}}; break;
                default: break;
            }
        }
        auto routed = call_command(app, table, c.name, args);
        ASSERT_TRUE(routed.ok()) << c.name << ": " << routed.error().message;
        EXPECT_EQ(*routed, json(std::string(c.name)));
        // Same name and arguments in the empty table: known but without a handler, which is an
        // error rather than "not found".
        auto unset = call_command(app, fresh, c.name, args);
        ASSERT_FALSE(unset.ok());
        EXPECT_EQ(unset.error().message, "command " + std::string(c.name) + " has no handler");
    }
}

TEST_F(DispatcherTest, TheTableNamesEveryCommandWithoutAHandler) {
    // The program's table is complete; otherwise make_command_table would have stopped it.
    EXPECT_TRUE(make_command_table().check_every_handler_set().ok());

    for (const auto& c : table.commands()) {
        // All handlers but two are set, so the check must name exactly those two, in the order the
        // message shows.
        if (c.name != "refresh" && c.name != "play") {
            table.set_handler(c.name, [](App&, const Args&) -> Answer { return json(); });
        }
    }
    auto two_missing = table.check_every_handler_set();
    ASSERT_FALSE(two_missing.ok());
    EXPECT_EQ(two_missing.error().message, "commands without a handler: refresh, play");

    table.set_handler("refresh", [](App&, const Args&) -> Answer { return json(); });
    table.set_handler("play", [](App&, const Args&) -> Answer { return json(); });
    EXPECT_TRUE(table.check_every_handler_set().ok());
}

// Lookup is exact: a different case, a trailing space or an empty name is unknown.
// dispatch_command then answers false and never calls the reply.
TEST_F(DispatcherTest, UnknownNamesAreNotFound) {
    for (std::string name : {"Get_status", "get_status ", "GET_STATUS", "", "nope"}) {
        bool replied = false;
        EXPECT_FALSE(
            dispatch_command(app, table, name, json::object(), [&](Answer) { replied = true; }));
        EXPECT_FALSE(replied);
        auto answer = call_command(app, table, name, json::object());
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error().message, "Command " + name + " not found");
    }
}

// One validation case: the command, its arguments, and the exact expected error, or "" when the
// handler must run.
struct ArgCase {
    const char* command;
    json args;
    const char* error;  // "" when the handler must run
};

TEST_F(DispatcherTest, ArgumentErrors) {
    // Besides the type errors, the cases fix these rules: a null optional key counts as absent, an
    // extra key is ignored (set_setting), a null argument object passes for get_status, and null
    // for a required text is a type error.
    const std::vector<ArgCase> cases = {
        {"start_update", json::object(),
         "invalid args `repair` for command `start_update`: command start_update missing "
         "required key repair"},
        {"start_update", {{"repair", false}}, ""},
        {"start_update", {{"repair", false}, {"componentsOnly", nullptr}}, ""},
        {"start_update",
         {{"repair", "no"}},
         "invalid args `repair` for command `start_update`: invalid type: string \"no\", "
         "expected a boolean"},
        {"start_update",
         {{"repair", true}, {"componentsOnly", 1}},
         "invalid args `componentsOnly` for command `start_update`: invalid type: integer `1`, "
         "expected a boolean"},
        {"room_join",
         {{"id", "12"}, {"name", "x"}},
         "invalid args `id` for command `room_join`: invalid type: string \"12\", expected u64"},
        {"room_join",
         {{"id", -1}, {"name", "x"}},
         "invalid args `id` for command `room_join`: invalid value: integer `-1`, expected u64"},
        {"room_join",
         {{"id", 1.5}, {"name", "x"}},
         "invalid args `id` for command `room_join`: invalid type: floating point `1.5`, "
         "expected u64"},
        {"room_join",
         {{"id", 7}},
         "invalid args `name` for command `room_join`: command room_join missing required key "
         "name"},
        {"room_join",
         {{"id", 7}, {"name", "x"}, {"wait", nullptr}, {"leave", nullptr}, {"game", nullptr}},
         ""},
        {"room_join",
         {{"id", 7}, {"name", "x"}, {"wait", true}},
         "invalid args `wait` for command `room_join`: invalid type: boolean `true`, expected u64"},
        {"set_setting", {{"key", "lang"}, {"value", nullptr}, {"extra", 1}}, ""},
        {"set_setting",
         {{"key", "lang"}},
         "invalid args `value` for command `set_setting`: command set_setting missing required "
         "key value"},
        {"set_tray_labels",
         {{"open", nullptr}, {"quit", "Q"}},
         "invalid args `open` for command `set_tray_labels`: invalid type: null, expected a "
         "string"},
        {"fb_send",
         {{"text", "hi"}, {"images", {"a", 2}}},
         "invalid args `images` for command `fb_send`: invalid type: integer `2`, expected a "
         "string"},
        {"fb_send",
         {{"text", "hi"}, {"images", json::object()}},
         "invalid args `images` for command `fb_send`: invalid type: map, expected a sequence"},
        {"hotkeys_save",
         {{"changes", json::array()}, {"grid", true}},
         "invalid args `changes` for command `hotkeys_save`: invalid type: sequence, expected a "
         "map"},
        {"hotkeys_save",
         {{"changes", {{"a:b", false}}}, {"grid", true}},
         "invalid args `changes` for command `hotkeys_save`: invalid type: boolean `false`, "
         "expected a string"},
        {"lroom_launch", {{"ticket", nullptr}}, ""},
        {"send_logs",
         {{"who", "me"}, {"what", 3}},
         "invalid args `what` for command `send_logs`: invalid type: integer `3`, expected a "
         "string"},
        {"get_status", nullptr, ""},
    };
    for (const auto& c : cases) {
        // Atomic because the handler may run on another thread than the test.
        std::atomic<bool> ran{false};
        // Each case installs a new handler, replacing the one from the case before, whose flag is
        // gone by then.
        table.set_handler(c.command, [&ran](App&, const Args&) -> Answer {
            ran = true;
            return json(nullptr);
        });
        auto answer = call_command(app, table, c.command, c.args);
        if (std::string(c.error).empty()) {
            EXPECT_TRUE(answer.ok())
                << c.command << " " << c.args.dump() << ": " << answer.error().message;
            EXPECT_TRUE(ran) << c.command;
        } else {
            ASSERT_FALSE(answer.ok()) << c.command << " " << c.args.dump();
            EXPECT_EQ(answer.error().message, c.error);
            // Validation fails before the handler is reached, so its body must not have run.
            EXPECT_FALSE(ran) << c.command << ": the body must not run";
        }
    }
}

TEST_F(DispatcherTest, OptionalArgumentsReadAbsentAsNullOrMissing) {
    // Starts as true so that nullopt after the first call shows the handler really read the null
    // as absent.
    std::optional<bool> seen = true;
    table.set_handler("start_update", [&seen](App&, const Args& a) -> Answer {
        seen = a.opt_bool("componentsOnly");
        // Reading the required boolean too shows that it sits beside the optional one.
        return json(a.boolean("repair"));
    });
    ASSERT_TRUE(
        call_command(app, table, "start_update", {{"repair", false}, {"componentsOnly", nullptr}})
            .ok());
    EXPECT_EQ(seen, std::nullopt);
    ASSERT_TRUE(
        call_command(app, table, "start_update", {{"repair", true}, {"componentsOnly", true}})
            .ok());
    EXPECT_EQ(seen, std::optional<bool>(true));
}

TEST_F(DispatcherTest, SyncCommandsAnswerBeforeReturning) {
    // A synchronous command calls the reply before dispatch_command returns, so got is checked
    // right after.
    table.set_handler("get_status", [](App&, const Args&) -> Answer { return json{{"ok", 1}}; });
    std::optional<Answer> got;
    EXPECT_TRUE(dispatch_command(app, table, "get_status", json::object(),
                                 [&](Answer a) { got = std::move(a); }));
    ASSERT_TRUE(got.has_value());
    // The first * opens the optional, the second the Answer's value.
    EXPECT_EQ(**got, (json{{"ok", 1}}));
}

TEST_F(DispatcherTest, TwoAsyncCallsRunTogetherAndBothAnswer) {
    // Each call waits until both have started: they can only finish if they run at the same time.
    std::mutex m;
    std::condition_variable cv;
    int started = 0;
    table.set_handler("refresh", [&](App&, const Args&) -> Answer {
        std::unique_lock<std::mutex> lock(m);
        ++started;
        cv.notify_all();
        // Each call waits up to 30 seconds for the other. If the calls ran one after the other,
        // the first would time out and answer an error, so the test fails instead of hanging.
        if (!cv.wait_for(lock, std::chrono::seconds(30), [&] { return started >= 2; })) {
            return Error::other("the other call never started");
        }
        return json(started);
    });
    // Promises hand each reply back to the test thread; get() blocks until that reply has come.
    std::promise<Answer> p1, p2;
    auto f1 = p1.get_future();
    auto f2 = p2.get_future();
    EXPECT_TRUE(dispatch_command(app, table, "refresh", json::object(),
                                 [&](Answer a) { p1.set_value(std::move(a)); }));
    EXPECT_TRUE(dispatch_command(app, table, "refresh", json::object(),
                                 [&](Answer a) { p2.set_value(std::move(a)); }));
    auto a1 = f1.get();
    auto a2 = f2.get();
    EXPECT_TRUE(a1.ok()) << a1.error().message;
    EXPECT_TRUE(a2.ok()) << a2.error().message;
}

// A handler's exception becomes an error answer "command NAME failed: " plus the exception's
// message.
TEST_F(DispatcherTest, AThrowingHandlerAnswersAnError) {
    table.set_handler("net_check",
                      [](App&, const Args&) -> Answer { throw std::runtime_error("boom"); });
    auto answer = call_command(app, table, "net_check", json::object());
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().message, "command net_check failed: boom");
}

TEST_F(DispatcherTest, TrayLabelsGoToTheShell) {
    // The real table, so its handler passes the labels on to the harness's shell.
    CommandTable full = make_command_table();
    // A non-ASCII label and an empty label both reach the shell unchanged.
    auto answer = call_command(app, full, "set_tray_labels", {{"open", "Öffnen"}, {"quit", ""}});
    ASSERT_TRUE(answer.ok());
    EXPECT_TRUE(answer->is_null());
    ASSERT_EQ(shell.record().tray_labels.size(), 1u);
    EXPECT_EQ(shell.record().tray_labels[0], (std::pair<std::string, std::string>("Öffnen", "")));
    // With the tray not ready, the same command answers an error.
    shell.tray_ready = false;
    EXPECT_FALSE(call_command(app, full, "set_tray_labels", {{"open", "a"}, {"quit", "b"}}).ok());
}

}  // namespace
}  // namespace tevra::app
