// A cpp-httplib server on 127.0.0.1 with an ephemeral port, run on its own thread for the life of
// the object: the loopback fake of a mirror or community host. Routes are added before `start`.
#pragma once

#include <httplib.h>

#include <atomic>
#include <string>
#include <thread>

namespace tevra::test {

class LoopbackHttp {
public:
    LoopbackHttp() = default;
    ~LoopbackHttp() { stop(); }
    LoopbackHttp(const LoopbackHttp&) = delete;
    LoopbackHttp& operator=(const LoopbackHttp&) = delete;

    httplib::Server& server() { return server_; }

    // Binds and serves; answers the base URL "http://127.0.0.1:PORT".
    std::string start();
    void stop();
    int port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::atomic<bool> workers_made_{false};
};

// A TCP port on 127.0.0.1 that accepts connections into its backlog but never answers: requests
// to it run into the client's time limits.
class SilentPort {
public:
    SilentPort();
    ~SilentPort();
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A loopback port with nothing listening on it (connections are refused).
int closed_loopback_port();

}  // namespace tevra::test
