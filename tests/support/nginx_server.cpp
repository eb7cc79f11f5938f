/*
 * Starts a real nginx as a child process serving one folder on a loopback port, and stops it when
 * the object goes. The constructor picks a port, writes a one-process foreground configuration
 * into the work folder, spawns nginx and polls the port until it accepts. If the child exits
 * first, which happens when the port was taken between picking and binding, it tries again with a
 * new port, up to five times. A pid_ above zero marks a started server: only then does the
 * destructor signal and reap it, while base() and access_log() read the port and folder the
 * constructor set.
 */
#include "tests/support/nginx_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

// Passed to posix_spawn so nginx inherits the test's environment.
extern char** environ;

namespace tevra::test {
namespace {

// available() checks this same path, so a test can skip before a constructor would fail to spawn.
constexpr const char* kNginx = "/usr/sbin/nginx";

// Binds to port 0 so the kernel picks a free loopback port, then reads it back. The socket is
// closed before nginx binds, so another process may take the port in between; the constructor's
// retry loop covers that.
int free_loopback_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// A successful TCP connect means nginx is listening on the port; each call opens and closes one
// socket.
bool accepts(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

bool NginxServer::available() { return ::access(kNginx, X_OK) == 0; }

NginxServer::NginxServer(const std::filesystem::path& root, const std::filesystem::path& work)
    : work_(work) {
    std::filesystem::create_directories(work_ / "tmp");
    // Stops after five attempts or as soon as an attempt sets pid_.
    for (int attempt = 0; attempt < 5 && pid_ < 0; ++attempt) {
        // A new port for each attempt, so a port lost to another process is not tried again.
        port_ = free_loopback_port();
        // The configuration is rewritten on each attempt with that attempt's port.
        std::ofstream conf(work_ / "nginx.conf", std::ios::trunc);
        // One process, so that it runs as the test's user and reads the test's private folders.
        conf << "master_process off;\n"
             << "worker_processes 1;\n"
             << "pid " << (work_ / "nginx.pid").string() << ";\n"
             << "error_log " << (work_ / "error.log").string() << " warn;\n"
             << "events { worker_connections 64; }\n"
             << "http {\n"
             << "  log_format ranges '$request_uri \"$http_range\" $status $body_bytes_sent';\n"
             << "  access_log " << access_log().string() << " ranges;\n"
             << "  client_body_temp_path " << (work_ / "tmp/body").string() << ";\n"
             << "  proxy_temp_path " << (work_ / "tmp/proxy").string() << ";\n"
             << "  fastcgi_temp_path " << (work_ / "tmp/fastcgi").string() << ";\n"
             << "  uwsgi_temp_path " << (work_ / "tmp/uwsgi").string() << ";\n"
             << "  scgi_temp_path " << (work_ / "tmp/scgi").string() << ";\n"
             << "  sendfile on;\n"
             << "  default_type application/octet-stream;\n"
             << "  server {\n"
             << "    listen 127.0.0.1:" << port_ << ";\n"
             << "    root " << root.string() << ";\n"
             << "  }\n"
             << "}\n";
        // Closed, so it is flushed before nginx reads it.
        conf.close();
        // -p makes the work folder the prefix, -e sends early errors to the private log, and
        // "daemon off;" keeps nginx in the foreground so the spawned pid is the server itself and
        // waitpid can reap it.
        std::vector<std::string> args = {kNginx,
                                         "-p",
                                         work_.string(),
                                         "-e",
                                         (work_ / "error.log").string(),
                                         "-c",
                                         (work_ / "nginx.conf").string(),
                                         "-g",
                                         "daemon off;"};
        std::vector<char*> argv;
        // argv points into the strings of args, which must stay alive until posix_spawn returns.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        if (posix_spawn(&pid, kNginx, nullptr, nullptr, argv.data(), environ) != 0) {
            throw std::runtime_error("cannot start nginx");
        }
        // Each attempt waits up to ten seconds for the port to accept.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (accepts(port_)) {
                pid_ = pid;
                break;
            }
            int status = 0;
            // waitpid answers the pid only when the child has already exited, and reaps it; the
            // attempt then ends and the next one starts.
            if (::waitpid(pid, &status, WNOHANG) == pid) break;  // the port was taken: retry
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // The deadline passed with the child still running (waitpid answers 0): kill and reap it.
        // A child already reaped above makes waitpid answer -1, so it is not killed twice.
        if (pid_ < 0 && ::waitpid(pid, nullptr, WNOHANG) == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    // All five attempts failed; the error log in the work folder holds nginx's reasons.
    if (pid_ < 0)
        throw std::runtime_error("nginx did not start; see " + (work_ / "error.log").string());
}

// SIGTERM then a blocking waitpid, so the process is gone and its port freed before the destructor
// returns.
NginxServer::~NginxServer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

}  // namespace tevra::test
