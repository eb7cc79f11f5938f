#include "tests/support/loopback_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace tevra::test {
namespace {

int bound_loopback_socket(int& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        throw std::runtime_error("bind failed");
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

}  // namespace

std::string LoopbackHttp::start() {
    // Not SO_REUSEPORT (cpp-httplib's default): with it the kernel may hand the same ephemeral
    // port to servers of two test processes running at once, and requests reach the wrong one.
    server_.set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // The server says it is running before it makes its worker threads, and a request that comes
    // meanwhile waits unanswered. Making 64 threads takes most of a second under the thread
    // sanitizer, longer than the launcher's shortest time limit, so a test's first request would
    // fail for the fake's sake: wait for the workers too.
    auto make_workers = server_.new_task_queue;
    server_.new_task_queue = [this, make_workers] {
        httplib::TaskQueue* workers = make_workers();
        workers_made_ = true;
        return workers;
    };
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("could not bind a loopback port");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // `stop` only ends a server that has begun listening.
    while (!server_.is_running() || !workers_made_)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return url();
}

void LoopbackHttp::stop() {
    if (thread_.joinable()) {
        server_.stop();
        thread_.join();
    }
}

SilentPort::SilentPort() {
    fd_ = bound_loopback_socket(port_);
    ::listen(fd_, 64);
}

SilentPort::~SilentPort() {
    if (fd_ >= 0) ::close(fd_);
}

int closed_loopback_port() {
    int port = 0;
    int fd = bound_loopback_socket(port);
    ::close(fd);
    return port;
}

}  // namespace tevra::test
