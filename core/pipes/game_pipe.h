// The line protocol over a game's pipe: each message is one JSON value in UTF-8 ended by a line
// feed, both ways. `GamePipe` is one client connection to one game with the bytes received but
// not yet taken as lines; `read_pipe_line` takes the next line that parses as JSON within a time
// limit, `write_pipe_line` writes one compact line. Lines that do not parse (not JSON, not UTF-8,
// nested too deep, longer than the buffer) are dropped; a line too long for the buffer is dropped
// up to its line end, so a good line behind it in the same read is kept. A `GamePipe` is owned and
// used by one thread and never shared; closing it drops what it had buffered.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/local_socket.h"

namespace tevra::core {

// The most bytes of one line the reader keeps; a longer run without a line feed is dropped.
inline constexpr std::size_t kPipeLineLimit = 262144;
// The most bytes taken from the pipe in one read.
inline constexpr std::size_t kPipeReadChunk = 16384;
// The deepest nesting of arrays and objects a line may have.
inline constexpr int kPipeLineDepth = 64;

// The three pipes the game's add-ons serve.
inline constexpr std::string_view kRoomJoinPipe = "TevraRoomJoin";
inline constexpr std::string_view kMatchFindPipe = "TevraMMFind";
inline constexpr std::string_view kLiveReplayPipe = "TevraLiveReplay";

// Splits received bytes into lines: the part that does not touch the pipe, so it can be tested
// byte by byte.
class LineBuffer {
public:
    void append(std::string_view bytes);
    // The next complete line (without its line feed), or none when no line feed is buffered.
    // Lines longer than `kPipeLineLimit` never come out.
    std::optional<std::string> next_line();
    std::size_t size() const { return buffer_.size(); }

private:
    std::string buffer_;
    // The buffer overflowed: bytes up to the next line feed belong to the dropped line.
    bool skipping_ = false;
};

// One line as a JSON value, or none when it is not exactly one JSON value (blank around it
// allowed), not UTF-8, or nested deeper than `kPipeLineDepth`.
std::optional<nlohmann::json> parse_pipe_line(std::string_view line);

struct GamePipe {
    platform::LocalStream stream;
    LineBuffer lines;
    std::uint32_t pid = 0;
};

struct PipeRead {
    enum class Kind { Line, Deadline, Broken };
    Kind kind = Kind::Deadline;
    nlohmann::json value;  // the line, for Kind::Line

    static PipeRead line(nlohmann::json v) { return {Kind::Line, std::move(v)}; }
    static PipeRead deadline() { return {Kind::Deadline, nullptr}; }
    static PipeRead broken() { return {Kind::Broken, nullptr}; }
};

// The next line that parses within `limit`. The deadline is also looked at after every dropped
// line, so a flood of bad lines cannot keep the caller past it.
PipeRead read_pipe_line(GamePipe& pipe, std::chrono::milliseconds limit);

// Writes `message` as compact JSON and a line feed; false when not every byte went out (the game
// closed, or took nothing for a few seconds).
bool write_pipe_line(GamePipe& pipe, const nlohmann::json& message);

}  // namespace tevra::core
