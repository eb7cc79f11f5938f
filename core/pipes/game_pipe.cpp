#include "core/pipes/game_pipe.h"

#include <algorithm>

#include "base/json_nesting.h"

namespace tevra::core {
namespace {

using Clock = std::chrono::steady_clock;

// While the game is silent the pipe is looked at this often.
constexpr std::chrono::milliseconds kQuietPoll{40};
// A write the game does not take within this long has failed.
constexpr std::chrono::milliseconds kWriteLimit{5000};

}  // namespace

void LineBuffer::append(std::string_view bytes) {
    while (!bytes.empty()) {
        if (skipping_) {
            auto lf = bytes.find('\n');
            if (lf == std::string_view::npos) return;
            bytes.remove_prefix(lf + 1);
            skipping_ = false;
            continue;
        }
        buffer_.append(bytes);
        bytes = {};
        // A run past the limit without a line feed is a line that can never be taken: drop it
        // and whatever else of it is still to come, up to its line feed.
        std::size_t last_lf = buffer_.rfind('\n');
        std::size_t tail_start = last_lf == std::string::npos ? 0 : last_lf + 1;
        if (buffer_.size() - tail_start > kPipeLineLimit) {
            buffer_.resize(tail_start);
            skipping_ = true;
        }
    }
}

std::optional<std::string> LineBuffer::next_line() {
    while (true) {
        auto lf = buffer_.find('\n');
        if (lf == std::string::npos) return std::nullopt;
        std::string line = buffer_.substr(0, lf);
        buffer_.erase(0, lf + 1);
        if (line.size() > kPipeLineLimit) continue;
        return line;
    }
}

std::optional<nlohmann::json> parse_pipe_line(std::string_view line) {
    if (base::json_nesting_depth(line, kPipeLineDepth) > kPipeLineDepth) return std::nullopt;
    nlohmann::json value = nlohmann::json::parse(line, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

PipeRead read_pipe_line(GamePipe& pipe, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (true) {
        while (auto line = pipe.lines.next_line()) {
            if (auto value = parse_pipe_line(*line)) return PipeRead::line(std::move(*value));
            if (Clock::now() >= deadline) return PipeRead::deadline();
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return PipeRead::deadline();
        std::string got;
        switch (pipe.stream.read_some(got, kPipeReadChunk, std::min(left, kQuietPoll))) {
            case platform::ReadOutcome::Closed: return PipeRead::broken();
            case platform::ReadOutcome::Data: pipe.lines.append(got); break;
            case platform::ReadOutcome::Nothing: break;
        }
    }
}

bool write_pipe_line(GamePipe& pipe, const nlohmann::json& message) {
    std::string text = message.dump();
    text += '\n';
    return pipe.stream.write_all(text, kWriteLimit);
}

}  // namespace tevra::core
