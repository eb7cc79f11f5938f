/*
 * Builds the release news list. For each repository in news_repositories it asks the code-hosting
 * API for at most four releases, skips drafts and pre-releases, and makes one entry per release:
 * English points come from the release body, Russian points from a changelog file fetched from the
 * raw-file host or its mirror. The entries of both repositories are sorted newest first. Only when
 * a whole pass succeeds is the list compared with App::release_news; a changed list is written to
 * news.json, stored and announced with the news event. news_feed_thread repeats the pass until
 * stopped, passing in the current list so a changelog that cannot be reached keeps its earlier
 * Russian points.
 */
#include "app/community/news_feed.h"

#include <algorithm>

#include "app/community/community_client.h"
#include "app/runtime/app.h"
#include "app/runtime/data_folder.h"
#include "app/runtime/version.h"
#include "app/update/release_notes.h"
#include "base/json_read.h"
#include "base/unicode_text.h"
#include "core/background/thread.h"
#include "core/http/text_answer.h"
#include "platform/files.h"

namespace tevra::app {
namespace {

using nlohmann::json;

// Both point lists of an entry are cut to this many, so a release body with 12 points keeps its
// first 8.
constexpr std::size_t kPointsPerRelease = 8;

// A member that is missing or not a text counts as the empty text.
std::string text_member(const json& release, const char* key) {
    auto it = release.find(key);
    return (it != release.end() && it->is_string()) ? it->get<std::string>() : std::string();
}

// Only a JSON true counts. A missing key, the text "true" or a number all give false, so such a
// release is kept in the feed.
bool is_true(const json& release, const char* key) {
    auto it = release.find(key);
    return it != release.end() && it->is_boolean() && it->get<bool>();
}

// Versions that may go into a changelog address: ASCII letters, digits, "." and "-" only, and
// not "." or ".." (which the address would read as a folder step), so a tag can never change
// which file is asked for.
bool changelog_version_ok(const std::string& version) {
    // An empty version, as from a tag made only of "v"s, is refused too, so no changelog is asked
    // for it.
    if (version.empty() || version == "." || version == "..") return false;
    return std::all_of(version.begin(), version.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '-';
    });
}

std::vector<std::string> first_points(std::string_view text) {
    auto points = plain_release_notes(text);
    if (points.size() > kPointsPerRelease) points.resize(kPointsPerRelease);
    return points;
}

// The Russian changelog's text; none when neither host could be asked (not a "no such file").
std::optional<std::string> fetch_changelog(const Endpoints& endpoints, const Timings& timings,
                                           const std::string& slug, const std::string& version) {
    // Both addresses end in the same path under the repository's main branch; version 1.4.2, for
    // example, gives /changelog/1.4.2/ru.md.
    const std::string tail = "/changelog/" + version + "/ru.md";
    const std::string raw = endpoints.code_hosting_raw + "/" + slug + "/main" + tail;
    const std::string cdn = endpoints.code_hosting_cdn + "/gh/" + slug + "@main" + tail;
    for (const std::string& url : {raw, cdn}) {
        core::TextRequest request;
        request.url = url;
        request.time_limit = timings.changelog_limit();
        request.peer = "the code-hosting service";
        core::TextAnswer answer = core::request_text(request);
        // The first host that answers wins. A 404 gives the empty text, which yields no points and
        // does not fall back to the previous entry's points.
        if (answer.answered()) return answer.body;
        // The file is surely not there: the mirror would only copy that answer.
        if (answer.status == 404) return std::string();
    }
    // Neither host answered. The caller then keeps the Russian points of the same release from the
    // previous list.
    return std::nullopt;
}

// Returns the first entry of the previous list with the same kind and version, or null when there
// is none.
const json* previous_entry(const std::vector<json>& previous, const std::string& kind,
                           const std::string& version) {
    for (const json& entry : previous) {
        if (base::member(entry, "kind") == kind && base::member(entry, "version") == version) {
            return &entry;
        }
    }
    return nullptr;
}

}  // namespace

// Built once, on the first call. The order matters because the stable sort below keeps equal times
// in this order.
const std::vector<NewsRepository>& news_repositories() {
    static const std::vector<NewsRepository> repositories = {
        {"qorvel/brenn", "launcher"},
        {"qorvel/Halden", "patches"},
    };
    return repositories;
}

// Only leading "v"s are removed: "vv2.0" gives "2.0", and "v" gives the empty text, which
// changelog_version_ok refuses.
std::string release_version(const std::string& tag) {
    std::size_t start = 0;
    while (start < tag.size() && tag[start] == 'v') ++start;
    return tag.substr(start);
}

std::optional<std::vector<json>> fetch_release_news(const Endpoints& endpoints,
                                                    const Timings& timings,
                                                    const std::vector<json>& previous) {
    std::vector<json> list;
    // A repository whose list cannot be fetched, read or seen as an array ends the whole pass with
    // none, so a half-built list never replaces the one in use.
    for (const NewsRepository& repository : news_repositories()) {
        core::TextRequest request;
        request.url =
            endpoints.code_hosting_api + "/repos/" + repository.slug + "/releases?per_page=4";
        request.headers = {{"Accept", "application/vnd.github+json"},
                           {"User-Agent", std::string("TevraLauncher/") + launcher_version()}};
        request.time_limit = timings.news_list_limit();
        request.peer = "the code-hosting service";
        core::TextAnswer answer = core::request_text(request);
        if (!answer.answered()) return std::nullopt;
        auto read = read_answer_json(answer.body, answer.unreadable, "the code-hosting service's");
        if (!read) {
            append_log_line("news: " + read.error().message);
            return std::nullopt;
        }
        const json releases = std::move(read).value();
        if (!releases.is_array()) return std::nullopt;

        for (const json& release : releases) {
            if (!release.is_object()) continue;
            if (is_true(release, "draft") || is_true(release, "prerelease")) continue;
            const std::string published = text_member(release, "published_at");
            const std::string tag = text_member(release, "tag_name");
            std::string title = text_member(release, "name");
            // A release without a name is titled by its tag.
            if (title.empty()) title = tag;
            const std::string version = release_version(tag);

            std::vector<std::string> points_ru;
            // A version that fails the check gets no Russian points, not even the ones it had
            // before.
            if (changelog_version_ok(version)) {
                auto changelog = fetch_changelog(endpoints, timings, repository.slug, version);
                if (changelog) {
                    points_ru = first_points(*changelog);
                } else if (const json* before = previous_entry(previous, repository.kind, version);
                           before != nullptr && before->contains("items_ru") &&
                           (*before)["items_ru"].is_array()) {
                    // A changelog host that did not answer this hour does not wipe what it
                    // gave before.
                    for (const json& point : (*before)["items_ru"]) {
                        if (point.is_string()) points_ru.push_back(point.get<std::string>());
                    }
                }
            }

            json entry = json::object();
            // The date is the first ten characters of the publication time; the full time stays in
            // ts for the sort.
            entry["date"] = base::first_chars(published, 10);
            entry["ts"] = published;
            entry["title"] = title;
            entry["version"] = version;
            entry["kind"] = repository.kind;
            entry["items"] = first_points(text_member(release, "body"));
            entry["items_ru"] = points_ru;
            list.push_back(std::move(entry));
        }
    }
    // Newest first by the time text; entries without a text time last; equal keys keep their order.
    std::stable_sort(list.begin(), list.end(), [](const json& a, const json& b) {
        // The times are compared as texts, which orders them by time only while every entry uses
        // the same time format.
        const json& a_ts = base::member(a, "ts");
        const json& b_ts = base::member(b, "ts");
        if (a_ts.is_string() != b_ts.is_string()) return a_ts.is_string();
        if (!a_ts.is_string()) return false;
        return a_ts.get_ref<const std::string&>() > b_ts.get_ref<const std::string&>();
    });
    return list;
}

bool apply_release_news(App& app, std::vector<json> list) {
    // The comparison runs under the list's lock. Equal lists mean no file write and no event.
    const bool same =
        app.release_news.with([&](const std::vector<json>& current) { return current == list; });
    if (same) return false;
    // Written whole beside the old file and renamed, so a crash never leaves half a list.
    if (auto written = platform::write_file_atomically(data_dir() / "news.json", json(list).dump());
        !written) {
        append_log_line("news: news.json not written: " + written.error().message);
    }
    // The list is stored and announced even when the file write failed.
    app.release_news.set(std::move(list));
    app.emit_event("news", nullptr);
    return true;
}

void news_feed_pass(App& app) {
    // A copy of the list in use is passed, so the slow fetch holds no lock on it.
    auto list = fetch_release_news(app.endpoints(), app.timings(), app.release_news.copy());
    if (list) apply_release_news(app, std::move(*list));
}

void news_feed_thread(App& app, std::stop_token stop) {
    // Because this is a do-while, the first pass runs at once, before any wait.
    do {
        news_feed_pass(app);
    } while (core::wait_or_stop(stop, app.timings().news_feed_period()));
}

std::jthread start_news_feed(App& app) {
    // The lambda keeps a reference to app, so app must outlive the returned thread. Destroying the
    // std::jthread requests stop and joins it.
    return core::start_guarded_thread(
        "the news feed", activity_log(),
        [&app](std::stop_token stop) { news_feed_thread(app, stop); });
}

}  // namespace tevra::app
