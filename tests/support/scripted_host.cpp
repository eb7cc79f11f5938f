/*
 * Serves in-memory files through a loopback HTTP server with one catch-all GET handler. The
 * handler strips the base path, logs the request and its User-Agent, looks the path up, and
 * answers the file, a forced status or 404. The setters change files_, delay_ and status_override_
 * under the same mutex the handler reads them under, so a test can change answers while requests
 * arrive.
 */
#include "tests/support/scripted_host.h"

#include <thread>

namespace tevra::test {

ScriptedHost::ScriptedHost(std::string base_path) : base_path_(std::move(base_path)) {
    // Runs on the server's threads. It copies what it needs under the lock, then sleeps and
    // answers outside it, so a long delay never blocks put() or requests().
    http_.server().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
        std::chrono::milliseconds delay;
        File file{"", 404};
        bool found = false;
        int forced = 0;
        {
            std::lock_guard lock(mutex_);
            std::string path = req.path;
            // Only a leading base path is stripped: "/tv/a.bin" becomes "a.bin", and a path
            // outside the base is looked up as it came.
            if (path.rfind(base_path_, 0) == 0) path = path.substr(base_path_.size());
            std::string with_query = path;
            if (!req.params.empty()) {
                std::string q;
                // The query is rebuilt from the parsed params in their container's order, which
                // need not be the order the request sent.
                for (const auto& [k, v] : req.params) q += (q.empty() ? "?" : "&") + k + "=" + v;
                with_query += q;
            }
            requests_.push_back(with_query);
            agents_.push_back(req.get_header_value("User-Agent"));
            auto it = files_.find(path);
            if (it != files_.end()) {
                file = it->second;
                found = true;
            }
            delay = delay_;
            forced = status_override_;
        }
        if (delay.count() > 0) std::this_thread::sleep_for(delay);
        // A forced status wins over the file's own; an unknown path answers 404.
        res.status = forced != 0 ? forced : found ? file.status : 404;
        // A body is sent only for statuses below 400; error statuses answer empty.
        if (res.status < 400) res.set_content(file.body, "application/octet-stream");
    });
    http_.start();
}

void ScriptedHost::put(const std::string& path, std::string body, int status) {
    std::lock_guard lock(mutex_);
    files_[path] = File{std::move(body), status};
}

void ScriptedHost::remove(const std::string& path) {
    std::lock_guard lock(mutex_);
    files_.erase(path);
}

void ScriptedHost::set_delay(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    delay_ = delay;
}

void ScriptedHost::set_status_override(int status) {
    std::lock_guard lock(mutex_);
    status_override_ = status;
}

std::vector<std::string> ScriptedHost::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<std::string> ScriptedHost::user_agents() const {
    std::lock_guard lock(mutex_);
    return agents_;
}

// 17000 bytes of 'm'.
void ScriptedHost::serve_message_probe() { put("ladder/api/c/msgs", std::string(17000, 'm')); }

}  // namespace tevra::test
