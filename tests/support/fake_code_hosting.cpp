/*
 * Runs three loopback HTTP servers, one per Host, each with a single catch-all GET route that
 * sends every request through answer(). answer() logs the request, matches its path against the
 * pattern for that host (release list, raw file or CDN file), and prefers a scripted Reply over
 * published data, else 404. reply_with() then turns the Reply into a fixed body, a stall or an
 * endless chunked body. All maps and the request log sit under mutex_. The destructor sets
 * stopping_ and wakes stalled handlers before it stops the servers.
 */
#include "tests/support/fake_code_hosting.h"

#include <regex>

namespace tevra::test {

using nlohmann::json;

FakeCodeHosting::FakeCodeHosting() {
    serve(Host::Api, api_);
    serve(Host::Raw, raw_);
    serve(Host::Cdn, cdn_);
}

FakeCodeHosting::~FakeCodeHosting() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock so a stalled handler's wait predicate cannot miss it; the stalled and
        // endless handlers are released before the servers are stopped.
        stopping_ = true;
    }
    released_.notify_all();
    api_.stop();
    raw_.stop();
    cdn_.stop();
}

json FakeCodeHosting::endpoint_keys() const {
    return {{"code_hosting_api", api_url()},
            {"code_hosting_raw", raw_url()},
            {"code_hosting_cdn", cdn_url()}};
}

void FakeCodeHosting::serve(Host host, LoopbackHttp& server) {
    // The route captures the host, so answer() knows which of the three path patterns applies to
    // this server.
    server.server().Get(".*", [this, host](const httplib::Request& req, httplib::Response& res) {
        res = answer(host, req);
    });
    server.start();
}

void FakeCodeHosting::set_releases(const std::string& slug, json releases) {
    std::lock_guard lock(mutex_);
    releases_[slug] = std::move(releases);
    // Publishing a list drops any scripted reply for the slug, so the new list is what gets
    // served.
    release_replies_.erase(slug);
}

void FakeCodeHosting::set_releases_reply(const std::string& slug, Reply reply) {
    std::lock_guard lock(mutex_);
    release_replies_[slug] = std::move(reply);
}

void FakeCodeHosting::put_file(const std::string& slug, const std::string& path, std::string body) {
    std::lock_guard lock(mutex_);
    files_[slug + "/" + path] = std::move(body);
}

void FakeCodeHosting::set_file_reply(Host host, const std::string& slug, const std::string& path,
                                     Reply reply) {
    std::lock_guard lock(mutex_);
    // Keyed per host: a reply set for Raw leaves the CDN serving the file from files_, and the
    // reverse.
    file_replies_[{host, slug + "/" + path}] = std::move(reply);
}

std::vector<FakeCodeHosting::Request> FakeCodeHosting::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<std::string> FakeCodeHosting::paths(Host host) const {
    std::vector<std::string> out;
    // requests() copies the log under the lock; the filtering runs on that copy without the lock.
    for (const auto& r : requests()) {
        if (r.host == host) out.push_back(r.path);
    }
    return out;
}

void FakeCodeHosting::clear_requests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

json FakeCodeHosting::release(const std::string& tag, const std::string& name,
                              const std::string& published_at, const std::string& body, bool draft,
                              bool prerelease) {
    return {{"tag_name", tag},
            {"name", name},
            {"published_at", published_at},
            {"body", body},
            {"draft", draft},
            {"prerelease", prerelease},
            {"html_url", "https://example.invalid/" + tag}};
}

void FakeCodeHosting::reply_with(const Reply& reply, httplib::Response& out,
                                 const std::string& type) {
    if (reply.status == 0) {
        // Stalls until the fake goes: the client's time limit has to end the request.
        std::unique_lock lock(mutex_);
        // Waits on released_ with mutex_ held until the destructor sets stopping_; the 503 is only
        // set once that happens, after the client has usually given up.
        released_.wait(lock, [this] { return stopping_; });
        out.status = 503;
        return;
    }
    out.status = reply.status;
    if (reply.endless) {
        out.set_chunked_content_provider(type, [this](size_t, httplib::DataSink& sink) {
            // Each chunk is "[" followed by 65535 spaces, 65536 bytes in all, and a closing
            // bracket never comes, so the body never forms complete JSON.
            static const std::string kBlock = "[" + std::string(65535, ' ');
            for (;;) {
                {
                    std::lock_guard lock(mutex_);
                    // Checked between chunks, so the provider returns false and ends the
                    // connection once the fake is going; a failed write (client stopped reading)
                    // ends it too.
                    if (stopping_) return false;
                }
                if (!sink.write(kBlock.data(), kBlock.size())) return false;
            }
        });
        return;
    }
    out.set_content(reply.body, type);
}

httplib::Response FakeCodeHosting::answer(Host host, const httplib::Request& req) {
    // Rebuilds path plus query for the log in the order req.params iterates, e.g.
    // "/repos/o/r/releases?per_page=2"; matching below uses req.path alone, so a query never
    // changes routing.
    std::string path = req.path;
    if (!req.params.empty()) {
        std::string query;
        for (const auto& [k, v] : req.params) query += (query.empty() ? "?" : "&") + k + "=" + v;
        path += query;
    }
    httplib::Response res;
    std::optional<Reply> reply;
    std::string type = "text/plain; charset=utf-8";
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(
            {host, path, req.get_header_value("Accept"), req.get_header_value("User-Agent")});
        std::smatch m;
        static const std::regex kReleases(R"(^/repos/([^/]+/[^/]+)/releases$)");
        static const std::regex kRaw(R"(^/([^/]+/[^/]+)/main/(.+)$)");
        static const std::regex kCdn(R"(^/gh/([^/@]+/[^/@]+)@main/(.+)$)");
        if (host == Host::Api && std::regex_match(req.path, m, kReleases)) {
            const std::string slug = m[1];
            type = "application/vnd.github+json; charset=utf-8";
            // A scripted reply for the slug wins over the published list.
            if (auto r = release_replies_.find(slug); r != release_replies_.end()) {
                reply = r->second;
            } else if (auto list = releases_.find(slug); list != releases_.end()) {
                json page = list->second;
                if (req.has_param("per_page")) {
                    const std::size_t per_page = std::stoul(req.get_param_value("per_page"));
                    // Cuts the list to its first per_page entries: five releases with per_page=2
                    // answer the first two.
                    if (page.size() > per_page)
                        page.erase(page.begin() + long(per_page), page.end());
                }
                reply = Reply{200, page.dump()};
            }
        } else if ((host == Host::Raw && std::regex_match(req.path, m, kRaw)) ||
                   (host == Host::Cdn && std::regex_match(req.path, m, kCdn))) {
            // Raw and CDN both build the key "owner/repo/path", so one put_file serves both hosts.
            const std::string key = std::string(m[1]) + "/" + std::string(m[2]);
            if (auto r = file_replies_.find({host, key}); r != file_replies_.end()) {
                reply = r->second;
            } else if (auto f = files_.find(key); f != files_.end()) {
                reply = Reply{200, f->second};
            }
        }
    }
    // With nothing matched the answer is 404 "Not Found"; for a release path of an unknown slug it
    // still carries the JSON media type set above.
    reply_with(reply.value_or(Reply{404, "Not Found"}), res, type);
    return res;
}

}  // namespace tevra::test
