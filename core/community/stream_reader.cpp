/*
 * Carries one event-stream connection from a reader thread to the stream loop. The reader posts
 * the resolved route first. It then streams the body through request_text, cuts it into lines for
 * a bounded StreamChannel, and ends with one Ended or Failed message. One mutex guards the queue,
 * the byte count and the flags; `changed_` wakes the receiver, and `room_` wakes a blocked sender.
 */
#include "core/community/stream_reader.h"

#include "base/utf8.h"
#include "core/http/text_answer.h"

namespace tevra::core {

bool StreamChannel::send(StreamMessage message) {
    const std::size_t size = message.text.size();
    {
        std::unique_lock lock(mutex_);
        // An empty queue always takes the message, so one larger than the byte cap still passes.
        // With the default caps, a 9 MiB line goes into an empty queue, and the next send waits
        // until that line is taken.
        room_.wait(lock, [&] {
            return closed_ || queue_.empty() ||
                   (queue_.size() < caps_.messages && queued_bytes_ + size <= caps_.bytes);
        });
        if (closed_) return false;
        queue_.push_back(std::move(message));
        queued_bytes_ += size;
    }
    changed_.notify_all();
    return true;
}

void StreamChannel::sender_done() {
    {
        std::lock_guard lock(mutex_);
        sender_done_ = true;
    }
    changed_.notify_all();
}

void StreamChannel::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        // Clearing frees the queued bytes, and the notify wakes a sender waiting for room, which
        // then sees `closed_` and returns false.
        queue_.clear();
        queued_bytes_ = 0;
    }
    room_.notify_all();
}

StreamChannel::Got StreamChannel::receive(std::chrono::milliseconds limit, StreamMessage& out) {
    std::vector<StreamMessage> one;
    Got got = receive_batch(limit, 1, one);
    if (got == Got::Message) out = std::move(one.front());
    return got;
}

StreamChannel::Got StreamChannel::receive_batch(std::chrono::milliseconds limit, std::size_t max,
                                                std::vector<StreamMessage>& out) {
    bool took = false;
    {
        std::unique_lock lock(mutex_);
        // Messages queued before sender_done are still handed out; Closed comes only once the
        // queue is empty.
        changed_.wait_for(lock, limit, [&] { return !queue_.empty() || sender_done_; });
        for (std::size_t n = 0; n < max && !queue_.empty(); ++n) {
            queued_bytes_ -= queue_.front().text.size();
            out.push_back(std::move(queue_.front()));
            queue_.pop_front();
            took = true;
        }
        if (!took) return sender_done_ ? Got::Closed : Got::Timeout;
    }
    room_.notify_all();
    return Got::Message;
}

std::string stream_route_target(const std::string& base) {
    std::string rest = base;
    if (rest.rfind("https://", 0) == 0) rest = rest.substr(8);
    if (rest.rfind("http://", 0) == 0) rest = rest.substr(7);
    rest = rest.substr(0, rest.find('/'));
    if (rest.find(':') == std::string::npos) rest += ":443";
    return rest;
}

namespace {

std::optional<platform::IpAddress> resolve_route(const std::string& base) {
    std::string target = stream_route_target(base);
    // Splits at the last colon, so "[::1]:8443" keeps "[::1]" as the host before the brackets are
    // stripped. A port that is not a number, or is above 65535, answers no address.
    auto colon = target.rfind(':');
    std::string host = target.substr(0, colon);
    unsigned long port = 0;
    try {
        port = std::stoul(target.substr(colon + 1));
    } catch (...) {
        return std::nullopt;
    }
    if (port > 65535) return std::nullopt;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    return platform::resolve_first_address(host, static_cast<std::uint16_t>(port));
}

}  // namespace

void run_stream_reader(const StreamRequest& request, StreamChannel& channel,
                       const std::atomic<bool>& given_up, const std::function<void()>& demote) {
    // The destructor marks the sender done on every way out, exceptions included, so the loop's
    // receive ends with Closed.
    struct Done {
        StreamChannel& channel;
        ~Done() { channel.sender_done(); }
    } done{channel};

    StreamMessage resolved;
    resolved.kind = StreamMessage::Kind::Resolved;
    resolved.address = resolve_route(request.host);
    if (!channel.send(std::move(resolved))) return;

    std::string pending;
    std::string line_error;
    bool listening = true;
    TextRequest call;
    call.url = request.url;
    for (const auto& [name, value] : request.headers) call.headers.push_back({name, value});
    call.connect_limit = request.connect_timeout;
    call.read_limit = request.read_timeout;
    if (request.same_origin_redirects) call.redirects = RedirectPolicy::SameOrigin;
    call.cancel = &given_up;
    call.on_data = [&](std::string_view piece) {
        // `pending` keeps a partial line across body pieces. Each complete line, without a
        // trailing "\r", goes out as one Line message, and a send that waits on a full queue holds
        // up the connection.
        pending.append(piece);
        std::size_t start = 0;
        for (;;) {
            auto end = pending.find('\n', start);
            if (end == std::string::npos) break;
            std::string_view line(pending.data() + start, end - start);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (!base::is_valid_utf8(line)) {
                line_error = "stream did not contain valid UTF-8";
                return false;
            }
            StreamMessage m;
            m.kind = StreamMessage::Kind::Line;
            m.text = std::string(line);
            if (!channel.send(std::move(m))) {
                listening = false;
                return false;
            }
            start = end + 1;
        }
        pending.erase(0, start);
        // Checked after the complete lines are taken, so only the unfinished line counts toward
        // the 1 MiB limit.
        if (pending.size() > kMaxStreamLineBytes) {
            line_error = "a line longer than " + std::to_string(kMaxStreamLineBytes) + " bytes";
            return false;
        }
        return true;
    };
    TextAnswer reply = request_text(call);
    // The loop no longer reads, so no end message is sent.
    if (!listening || given_up.load()) return;

    const bool answered = reply.status >= 200 && reply.status < 300;
    StreamMessage end;
    if (answered) {
        end.kind = StreamMessage::Kind::Ended;
        // Comes first because the read stopped when on_data answered false, not because of the
        // server.
        if (!line_error.empty()) {
            end.text = "read: " + line_error;
        } else if (reply.answered()) {
            end.text = "closed by the server";
        } else if (reply.failure_kind == AnswerFailure::Silent) {
            // Example: a read_timeout of 60000 ms gives "read: no data for 60 s"; 1500 ms rounds
            // up to 2 s.
            end.text = "read: no data for " +
                       std::to_string(
                           std::chrono::ceil<std::chrono::seconds>(request.read_timeout).count()) +
                       " s";
        } else {
            // Only the log sees these texts: the library's words go with them.
            end.text = "read: " + reply.failure;
            if (!reply.detail.empty()) end.text += " (" + reply.detail + ")";
        }
    } else if (reply.status == 503) {
        end.kind = StreamMessage::Kind::Failed;
        end.full = true;
        end.text = "503: the server is full";
    } else {
        end.kind = StreamMessage::Kind::Failed;
        // Called before the Failed message is queued, while the loop still listens.
        if (reply.transport_failed() || reply.status == 502 || reply.status == 504) demote();
        end.text = reply.failure.empty() ? "no answer" : reply.failure;
        if (!reply.detail.empty()) end.text += " (" + reply.detail + ")";
    }
    // The result is ignored: if the loop closed the channel meanwhile, the end message is dropped.
    channel.send(std::move(end));
}

}  // namespace tevra::core
