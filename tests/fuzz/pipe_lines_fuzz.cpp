// What a game writes into its pipes: bytes cut into reads anywhere become lines, and each line is
// taken as one JSON value or dropped. The first byte says how long each read is, so the same
// stream is also tried in pieces.
#include <algorithm>
#include <string>
#include <vector>

#include "core/pipes/game_pipe.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Every line the buffer gives for `stream` appended `piece` bytes at a time (0: all at once).
std::vector<std::string> lines_of(std::string_view stream, std::size_t piece) {
    tevra::core::LineBuffer buffer;
    std::vector<std::string> lines;
    if (piece == 0) piece = stream.size() + 1;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
        buffer.append(stream.substr(at, piece));
        while (auto line = buffer.next_line()) lines.push_back(std::move(*line));
        if (buffer.size() > tevra::core::kPipeLineLimit + piece) {
            tevra::fuzz::broken_promise("the buffer holds more than one line's worth");
        }
    }
    return lines;
}

int depth_of(const nlohmann::json& value) {
    int deepest = 0;
    if (value.is_structured()) {
        for (const auto& item : value) deepest = std::max(deepest, depth_of(item));
        return deepest + 1;
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = data[0];
    const std::string_view stream = tevra::fuzz::as_text(data + 1, size - 1);
    const auto whole = lines_of(stream, 0);
    if (lines_of(stream, piece) != whole) {
        tevra::fuzz::broken_promise("the lines depend on how the bytes were cut into reads");
    }
    for (const auto& line : whole) {
        if (line.find('\n') != std::string::npos)
            tevra::fuzz::broken_promise("a line holds a line feed");
        const auto value = tevra::core::parse_pipe_line(line);
        if (!value) continue;
        if (depth_of(*value) > tevra::core::kPipeLineDepth) {
            tevra::fuzz::broken_promise("a value nested deeper than the limit was taken");
        }
        // Callers log and answer with what they read: every value taken must write back out.
        try {
            (void)value->dump();
        } catch (const nlohmann::json::exception&) {
            tevra::fuzz::broken_promise("a value taken from a pipe cannot be written back");
        }
    }
    return 0;
}
