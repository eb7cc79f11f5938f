// The fake code-hosting service on loopback: three hosts as the launcher sees them — the releases
// API (answers with the "application/vnd.github+json" media type), the raw-file host
// ("/{owner}/{repo}/{branch}/{path}") and its public CDN mirror ("/gh/{owner}/{repo}@{branch}/
// {path}"). A test publishes releases and files, makes any answer fail with a status or stall
// past the client's time limit, and reads the log of requests. Unknown paths answer 404.
// Thread-safe; stalled answers are released when the object goes.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/loopback_http.h"

namespace tevra::test {

class FakeCodeHosting {
public:
    enum class Host { Api, Raw, Cdn };

    // What one path answers. A `status` of 0 means "stall": no answer until the fake goes.
    struct Reply {
        int status = 200;
        std::string body;
        // A hostile host: a 200 answer whose body never ends ("[" then spaces, for as long as
        // the client reads); `body` is not used.
        bool endless = false;
    };

    struct Request {
        Host host;
        std::string path;  // with the query
        std::string accept;
        std::string user_agent;
    };

    FakeCodeHosting();
    ~FakeCodeHosting();
    FakeCodeHosting(const FakeCodeHosting&) = delete;
    FakeCodeHosting& operator=(const FakeCodeHosting&) = delete;

    std::string api_url() const { return api_.url(); }
    std::string raw_url() const { return raw_.url(); }
    std::string cdn_url() const { return cdn_.url(); }
    // The endpoints-file keys that point the launcher here.
    nlohmann::json endpoint_keys() const;

    // The release list of `slug` ("owner/repo"): GET /repos/{slug}/releases answers `releases`
    // cut to its `per_page` query, as the service does.
    void set_releases(const std::string& slug, nlohmann::json releases);
    // The release list answers this instead (status and body as given).
    void set_releases_reply(const std::string& slug, Reply reply);

    // A file of the repository `slug` on branch main, served by the raw host and the CDN alike.
    void put_file(const std::string& slug, const std::string& path, std::string body);
    // One host answers this for that file (the other keeps serving the file).
    void set_file_reply(Host host, const std::string& slug, const std::string& path, Reply reply);

    std::vector<Request> requests() const;
    std::vector<std::string> paths(Host host) const;
    void clear_requests();

    // A release object as the service writes it.
    static nlohmann::json release(const std::string& tag, const std::string& name,
                                  const std::string& published_at, const std::string& body,
                                  bool draft = false, bool prerelease = false);

private:
    void serve(Host host, LoopbackHttp& server);
    httplib::Response answer(Host host, const httplib::Request& request);
    void reply_with(const Reply& reply, httplib::Response& out, const std::string& type);

    LoopbackHttp api_, raw_, cdn_;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool stopping_ = false;
    std::map<std::string, nlohmann::json> releases_;
    std::map<std::string, Reply> release_replies_;
    std::map<std::string, std::string> files_;                    // "slug/path"
    std::map<std::pair<Host, std::string>, Reply> file_replies_;  // (host, "slug/path")
    std::vector<Request> requests_;
};

}  // namespace tevra::test
