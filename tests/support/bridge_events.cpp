/*
 * Reads the server-sent event stream on a background thread, splitting it into blocks ended by a
 * blank line and keeping each named block's parsed JSON and raw text under one mutex. The
 * condition variable is notified after every block, nameless comment blocks included, which is
 * what marks the stream open for `wait_open` and wakes `wait`. Shutdown sets `stopping_` and stops
 * the client, so the streaming callback answers false or the request ends, and the reader can be
 * joined.
 */
#include "tests/support/bridge_events.h"

#include <httplib.h>

namespace tevra::test {

BridgeEvents::BridgeEvents(int port, std::string token)
    : token_(std::move(token)), client_(std::make_unique<httplib::Client>("127.0.0.1", port)) {
    // The bridge sends a keep-alive comment every few seconds; a minute of silence is a fault.
    client_->set_read_timeout(std::chrono::seconds(60));
    // The thread starts only after `token_` and `client_` are set, since `follow` uses both at
    // once.
    reader_ = std::thread([this] { follow(); });
}

BridgeEvents::~BridgeEvents() {
    {
        std::lock_guard<std::mutex> g(mutex_);
        stopping_ = true;
    }
    client_->stop();
    reader_.join();
}

void BridgeEvents::follow() {
    std::string buffer;
    client_->Get(
        "/bridge/events", {{"X-Bridge-Token", token_}}, [&](const char* data, std::size_t size) {
            buffer.append(data, size);
            std::size_t end;
            // Only complete blocks are taken; a block split across chunks stays in `buffer` until
            // its closing blank line arrives.
            while ((end = buffer.find("\n\n")) != std::string::npos) {
                std::string block = buffer.substr(0, end);
                buffer.erase(0, end + 2);
                std::string name, payload;
                std::size_t start = 0;
                // The `<=` takes the last line too: with no newline left, `nl` becomes the block
                // size and `start` passes it by one, ending the loop. Several data lines are
                // joined with nothing between them.
                while (start <= block.size()) {
                    std::size_t nl = block.find('\n', start);
                    if (nl == std::string::npos) nl = block.size();
                    std::string line = block.substr(start, nl - start);
                    if (line.rfind("event: ", 0) == 0) name = line.substr(7);
                    if (line.rfind("data: ", 0) == 0) payload += line.substr(6);
                    start = nl + 1;
                }
                std::lock_guard<std::mutex> g(mutex_);
                open_ = true;
                if (!name.empty()) {
                    // Parsing without exceptions gives a discarded value for a payload that is not
                    // JSON instead of throwing on the reader thread.
                    events_.emplace_back(name, nlohmann::json::parse(payload, nullptr, false));
                    texts_.emplace_back(name, payload);
                }
                changed_.notify_all();
            }
            std::lock_guard<std::mutex> g(mutex_);
            // Answering false makes the client end the request once the destructor has asked.
            return !stopping_;
        });
}

bool BridgeEvents::wait_open(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return open_; });
}

BridgeEvents::Events BridgeEvents::events() const {
    std::lock_guard<std::mutex> g(mutex_);
    return events_;
}

std::vector<std::pair<std::string, std::string>> BridgeEvents::event_texts() const {
    std::lock_guard<std::mutex> g(mutex_);
    return texts_;
}

bool BridgeEvents::wait(const std::function<bool(const Events&)>& done,
                        std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // The check runs on a copy, without the lock: a check that reads the events through this
        // object again would otherwise wait for itself, and the reader with it, for ever.
        const std::size_t seen = events_.size();
        const Events snapshot = events_;
        lock.unlock();
        if (done(snapshot)) return true;
        lock.lock();
        // Wakes only when the count of events changes or the deadline passes; at the deadline it
        // gives up without running `done` once more.
        if (!changed_.wait_until(lock, deadline, [&] { return events_.size() != seen; }))
            return false;
    }
}

}  // namespace tevra::test
