// One running launcher per user. The first start listens on a private Unix socket; a later start
// connects, hands over its working folder and arguments, and ends. The socket lives in
// $XDG_RUNTIME_DIR/tevra-launcher (else a private folder of the user in the temp folder), made
// 0700; the listener takes hand-overs only from processes of the same user (SO_PEERCRED), and
// reads all of them at once, each within its own byte and time budget, so connections that never
// finish cannot hold up a later start.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/result.h"

namespace tevra::platform {

// Called on the listener's own thread for every later start: its arguments (the program path
// first) and its working folder.
using SecondStartHandler =
    std::function<void(const std::vector<std::string>& argv, const std::string& cwd)>;

// The listening side, alive as long as the program runs.
class InstanceListener {
public:
    InstanceListener(int listen_fd, std::filesystem::path socket_path, SecondStartHandler handler);
    ~InstanceListener();
    InstanceListener(const InstanceListener&) = delete;
    InstanceListener& operator=(const InstanceListener&) = delete;

private:
    void serve();
    int listen_fd_;
    int stop_pipe_[2] = {-1, -1};
    std::filesystem::path socket_path_;
    SecondStartHandler handler_;
    std::thread thread_;
};

struct InstanceClaim {
    // Set when this process is the first: it listens for later starts.
    std::unique_ptr<InstanceListener> listener;
    // Set when a running instance took this start's arguments: this process should end with 0.
    bool handed_over = false;
};

// The socket path of this user's launcher (its folder is made, private, when missing).
Result<std::filesystem::path> instance_socket_path();

// Becomes the first instance, or hands `argv` and `cwd` to the running one.
Result<InstanceClaim> claim_single_instance(const std::filesystem::path& socket_path,
                                            const std::vector<std::string>& argv,
                                            const std::string& cwd, SecondStartHandler handler);

}  // namespace tevra::platform
