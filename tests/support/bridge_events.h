// Follows the event stream of a running tevra-headless (GET /bridge/events) on a thread of its
// own and keeps every event, for tests that watch what the page would be told. Closing the
// follower closes the stream.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Client;
}

namespace tevra::test {

class BridgeEvents {
public:
    using Events = std::vector<std::pair<std::string, nlohmann::json>>;

    BridgeEvents(int port, std::string token);
    // Closes the stream and joins the reader.
    ~BridgeEvents();
    BridgeEvents(const BridgeEvents&) = delete;
    BridgeEvents& operator=(const BridgeEvents&) = delete;

    // Waits until the stream is open (its first comment arrived).
    bool wait_open(std::chrono::milliseconds limit);
    // The events so far, in order.
    Events events() const;
    // The same with each payload's JSON text as it came (its members in sending order).
    std::vector<std::pair<std::string, std::string>> event_texts() const;
    // Waits until `done(events)` holds or `limit` passes; answers whether it held. `done` gets a
    // copy of the events and may call this object's other members.
    bool wait(const std::function<bool(const Events&)>& done, std::chrono::milliseconds limit);

private:
    void follow();

    const std::string token_;
    std::unique_ptr<httplib::Client> client_;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    bool stopping_ = false;
    Events events_;
    std::vector<std::pair<std::string, std::string>> texts_;
};

}  // namespace tevra::test
