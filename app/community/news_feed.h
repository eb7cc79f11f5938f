// The release and news feed: the published releases of the launcher's and the patch set's
// repositories on the code-hosting service, each turned into one news entry with its points in
// English (from the release text) and in Russian (from the changelog file kept in the
// repository). The list lives in `App::release_news` and in news.json in the data folder; the
// page hears the `news` event when it changed.
//
// Threads: `news_feed_thread` runs on a thread of its own, started by the set-up hook; the other
// functions may be called from any thread that holds no lock of `App`.
#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace tevra::app {

class App;
struct Endpoints;
struct Timings;

// One repository of the feed: its slug on the code-hosting service and the entries' `kind`.
struct NewsRepository {
    std::string slug;
    std::string kind;
};
// The launcher's repository first, then the patch set's; equal times keep this order.
const std::vector<NewsRepository>& news_repositories();

// The version of a release tag: every leading "v" removed.
std::string release_version(const std::string& tag);

// One pass over both repositories: the new list, newest first, or none when a release list could
// not be had (then nothing may change). `previous` is the list in use; when a changelog cannot be
// fetched (neither the raw-file host nor the mirror answers), the Russian points of the same
// release in `previous` are kept instead of being wiped.
std::optional<std::vector<nlohmann::json>> fetch_release_news(
    const Endpoints& endpoints, const Timings& timings,
    const std::vector<nlohmann::json>& previous);

// Puts a pass's list in place: when it differs from `release_news`, writes news.json (a failure
// is ignored), replaces `release_news` and emits `news`. Answers whether it changed anything.
bool apply_release_news(App& app, std::vector<nlohmann::json> list);

// One whole pass: `fetch_release_news` and `apply_release_news`.
void news_feed_pass(App& app);

// A pass at once, then one every `news_feed_period`, until `stop` is requested.
void news_feed_thread(App& app, std::stop_token stop);
std::jthread start_news_feed(App& app);

}  // namespace tevra::app
