// The command dispatcher: the one table of the page's 59 commands with their modes and argument
// kinds, the reading of a call's arguments with the exact error texts, and the routing of a call
// to its handler: synchronous commands run on the caller's thread (the event loop), asynchronous
// ones as tasks on the `App`'s worker pool.
//
// Each area installs its handlers from its own `register_<area>_commands(CommandTable&)`, listed
// in app/main/command_registry.cpp. `make_command_table` refuses to start with a command that
// has no handler, so a forgotten registration stops the program at start instead of reaching a
// player as a failing button.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace tevra::app {

class App;

enum class CommandMode { Sync, Async };

// How one member of the argument object is read. Required kinds fail on a missing member;
// optional kinds take a missing member and null alike as absent.
enum class ArgKind {
    Text,      // a JSON string
    Bool,      // true / false
    Number,    // a non-negative integer (unsigned 64-bit)
    Json,      // any JSON value, unchanged
    TextList,  // an array of strings
    TextMap,   // an object whose values are strings
    OptText,
    OptBool,
    OptNumber,
    OptJson,
};

struct ArgSpec {
    std::string_view key;
    ArgKind kind;
};

// The checked arguments of one call. Asking for a key the command does not declare, or with
// another kind, is a programming error (throws std::logic_error, which the dispatcher answers as
// an internal error).
class Args {
public:
    const std::string& text(std::string_view key) const;
    bool boolean(std::string_view key) const;
    std::uint64_t number(std::string_view key) const;
    // Json and TextMap arguments.
    const nlohmann::json& json(std::string_view key) const;
    std::vector<std::string> text_list(std::string_view key) const;
    std::optional<std::string> opt_text(std::string_view key) const;
    std::optional<bool> opt_bool(std::string_view key) const;
    std::optional<std::uint64_t> opt_number(std::string_view key) const;
    std::optional<nlohmann::json> opt_json(std::string_view key) const;

    // Used by `read_args`: stores a checked value (absent optionals are not stored).
    void put(std::string_view key, nlohmann::json value);

private:
    const nlohmann::json& get(std::string_view key) const;
    const nlohmann::json* find(std::string_view key) const;
    std::map<std::string, nlohmann::json, std::less<>> values_;
};

using Answer = Result<nlohmann::json>;
// The body of a command. Synchronous ones run on the event-loop thread, asynchronous ones on a
// worker thread where they may block.
using CommandHandler = std::function<Answer(App&, const Args&)>;
// Receives the one answer of a call; may be called on any thread.
using Reply = std::function<void(Answer)>;

struct CommandSpec {
    std::string_view name;
    CommandMode mode;
    std::vector<ArgSpec> args;
    CommandHandler handler;
};

class CommandTable {
public:
    // All 59 commands, none with a handler yet.
    CommandTable();

    // The command of exactly this name (case-sensitive), or nullptr.
    const CommandSpec* find(std::string_view name) const;
    // Replaces the handler of a command of the table; an unknown name aborts (a programming error).
    void set_handler(std::string_view name, CommandHandler handler);

    const std::vector<CommandSpec>& commands() const { return commands_; }

    // Fails naming every command that has no handler.
    Status check_every_handler_set() const;

private:
    std::vector<CommandSpec> commands_;
};

// Reads the arguments of `spec` from `args` (an object; null counts as {}), in the table's order;
// the first failing one ends it with "invalid args `{key}` for command `{name}`: {reason}".
Result<Args> read_args(const CommandSpec& spec, const nlohmann::json& args);

// Routes one call. Answers false, and replies nothing, when no command has that name. A
// synchronous command has replied before this returns; an asynchronous one replies later from a
// worker thread. The table must outlive every call it started.
bool dispatch_command(App& app, const CommandTable& table, std::string_view name,
                      const nlohmann::json& args, Reply reply);

// `dispatch_command`, answering "Command {name} not found" for an unknown name, as the shell does.
void invoke_command(App& app, const CommandTable& table, std::string_view name,
                    const nlohmann::json& args, Reply reply);

}  // namespace tevra::app
