// A real nginx serving a folder on a free loopback port, with its own prefix, configuration and
// logs in a private folder, run in the foreground as a child of the test and stopped with it.
// Used for end-to-end tests and benchmarks against a real web server.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace tevra::test {

class NginxServer {
public:
    // Serves `root`; `work` holds the configuration, temporary folders and logs.
    NginxServer(const std::filesystem::path& root, const std::filesystem::path& work);
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    // True when nginx is installed here.
    static bool available();
    // "http://127.0.0.1:PORT/"
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    // The access log (one line per request, with the Range header and the bytes sent).
    std::filesystem::path access_log() const { return work_ / "access.log"; }

private:
    std::filesystem::path work_;
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace tevra::test
