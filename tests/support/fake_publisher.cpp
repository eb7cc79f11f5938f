#include "tests/support/fake_publisher.h"

#include <stdexcept>

namespace tevra::test {

FakePublisher::FakePublisher(std::vector<bool> open) {
    for (bool is_open : open) {
        if (!is_open) {
            servers_.push_back("127.0.0.1:" + std::to_string(closed_loopback_port()));
            continue;
        }
        std::error_code ec;
        // tcp_listening binds 0.0.0.0; connections come only from this machine's tests.
        platform::Ipv4Socket listener = platform::Ipv4Socket::tcp_listening(0, 64, ec);
        if (ec) throw std::runtime_error("fake publisher: listen failed");
        std::uint16_t port = listener.local_port(ec);
        servers_.push_back("127.0.0.1:" + std::to_string(port));
        listeners_.push_back(std::move(listener));
    }
    api_.server().Get(
        "/community/leaderboard/getAvailableLeaderboards",
        [this](const httplib::Request& req, httplib::Response& res) {
            // n counts every request, wrong titles included, so fail_from = 3 makes the third
            // request and each later one answer 500, whatever its title.
            int n = ++requests_;
            std::this_thread::sleep_for(std::chrono::milliseconds(api_delay_ms.load()));
            if (req.get_param_value("title") != "dow2r" || (fail_from > 0 && n >= fail_from)) {
                res.status = 500;
                res.set_content("no", "text/plain");
                return;
            }
            res.set_content(std::string(static_cast<std::size_t>(body_bytes.load()), 'L'),
                            "application/json");
        });
    api_.start();
    acceptor_ = std::thread([this] { accept_loop(); });
}

FakePublisher::~FakePublisher() {
    stopping_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    api_.stop();
}

nlohmann::json FakePublisher::endpoints_json() const {
    return {{"publisher_game_servers", servers_}, {"publisher_api_base", api_base()}};
}

void FakePublisher::accept_loop() {
    std::vector<const platform::Ipv4Socket*> sockets;
    for (const auto& l : listeners_) sockets.push_back(&l);
    while (!stopping_) {
        // The 20 ms wait bounds how long the destructor's join waits once stopping_ is set; ready
        // holds indexes into sockets, which line up with listeners_.
        auto ready = platform::wait_readable(sockets, std::chrono::milliseconds(20));
        for (std::size_t i : ready) {
            platform::Ipv4Endpoint peer;
            bool ipv4 = false;
            std::error_code ec;
            // The accepted connection is not kept past this iteration; only the count remains.
            platform::Ipv4Socket conn = listeners_[i].accept(peer, ipv4, ec);
            if (!ec) ++connects_;
        }
    }
}

}  // namespace tevra::test
