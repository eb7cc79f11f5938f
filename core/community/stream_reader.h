// The reader of one event-stream connection: it resolves the host (for the route watch), sends
// the request, and hands the answer's body line by line to the stream loop over a channel of its
// own. The loop gives a connection up by closing the channel and raising `given_up`; the reader
// then stops at its next send or within about a second of a blocked read (libcurl's progress
// tick), and its request is cut.
//
// Threads: one reader thread per connection attempt writes to the channel, the stream loop reads
// it; `StreamChannel` is safe between the two.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/route.h"

namespace tevra::core {

struct StreamMessage {
    enum class Kind { Resolved, Line, Ended, Failed };
    Kind kind = Kind::Line;
    std::optional<platform::IpAddress> address;  // Resolved
    std::string text;                            // Line: the line; Ended / Failed: the reason
    bool full = false;                           // Failed: the service answered 503
};

// The queue between a reader and the loop holds at most this many messages and bytes of text: a
// service that sends faster than the loop takes makes the reader wait, and through the reader
// the connection (back-pressure), instead of growing the queue without end. A single message
// larger than the byte cap still passes when the queue is empty.
struct StreamChannelCaps {
    std::size_t messages = 4096;
    std::size_t bytes = 8u << 20;
};

class StreamChannel {
public:
    explicit StreamChannel(StreamChannelCaps caps = {}) : caps_(caps) {}

    // Waits while the queue is full. False when the loop no longer listens (the message is
    // dropped).
    bool send(StreamMessage message);
    // The reader is done: a receive after the last message answers `closed`.
    void sender_done();
    // The loop gives the connection up; later sends fail, a waiting send returns false.
    void close();

    enum class Got { Message, Timeout, Closed };
    Got receive(std::chrono::milliseconds limit, StreamMessage& out);
    // Waits up to `limit` for a message, then takes every queued one, at most `max` (in order,
    // appended to `out`): the loop drains a burst in one pass. `Message` when it took any.
    Got receive_batch(std::chrono::milliseconds limit, std::size_t max,
                      std::vector<StreamMessage>& out);

private:
    StreamChannelCaps caps_;
    std::mutex mutex_;
    std::condition_variable changed_;  // a message was queued, the sender ended
    std::condition_variable room_;     // a message was taken, the channel closed
    std::deque<StreamMessage> queue_;
    std::size_t queued_bytes_ = 0;
    bool closed_ = false;
    bool sender_done_ = false;
};

struct StreamRequest {
    std::string host;  // the base URL
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    bool same_origin_redirects = false;
    std::chrono::milliseconds connect_timeout{10000};
    std::chrono::milliseconds read_timeout{60000};
};

// The "host:port" a base URL leads to: without "https://" or "http://", cut at the first "/",
// with ":443" added when there is no ":".
std::string stream_route_target(const std::string& base);

// A line longer than this fails the read (hostile input).
inline constexpr std::size_t kMaxStreamLineBytes = 1024 * 1024;

// The body of a reader thread. `demote` is called (while the loop still listens) before a
// `Failed` for a transport failure or a 502 or 504 answer. Always ends with `sender_done`.
void run_stream_reader(const StreamRequest& request, StreamChannel& channel,
                       const std::atomic<bool>& given_up, const std::function<void()>& demote);

}  // namespace tevra::core
