#include "core/update/net.h"

#include <algorithm>
#include <utility>

namespace tevra::core {

MirrorSet mirror_set_new(const std::vector<std::string>& bases, HttpAgent agent) {
    MirrorSet set;
    for (std::string base : bases) {
        if (base.empty() || base.back() != '/') base += '/';
        if (!base.starts_with("https://") && !base.starts_with("http://")) continue;
        bool seen = false;
        for (const auto& kept : set.bases) seen = seen || kept == base;
        if (!seen) set.bases.push_back(std::move(base));
    }
    set.dead.assign(set.bases.size(), false);
    set.client = std::make_shared<HttpClient>(std::move(agent));
    set.downloaded = std::make_shared<std::atomic<std::uint64_t>>(0);
    set.cancel = std::make_shared<std::atomic<bool>>(false);
    return set;
}

std::string url_host(std::string_view url) {
    std::string_view rest = url;
    if (auto scheme = rest.find("://"); scheme != std::string_view::npos) {
        rest = rest.substr(scheme + 3);
        if (auto second = rest.find("://"); second != std::string_view::npos) {
            rest = rest.substr(0, second);
        }
    }
    return std::string(rest.substr(0, rest.find('/')));
}

std::string current_mirror_url(const MirrorSet& set) {
    return set.current < set.bases.size() ? set.bases[set.current] : std::string();
}

std::string current_mirror_host(const MirrorSet& set) {
    return set.current < set.bases.size() ? url_host(set.bases[set.current]) : std::string();
}

bool transfer_too_slow(const MirrorSet& set, std::uint64_t received,
                       std::chrono::milliseconds elapsed) {
    if (elapsed <= set.progress_grace) return false;
    // What the minimum rate would have brought since the grace ended, in whole bytes.
    const auto over = static_cast<std::uint64_t>((elapsed - set.progress_grace).count());
    const std::uint64_t rate = set.minimum_bytes_per_second;
    const std::uint64_t needed = over / 1000 * rate + over % 1000 * rate / 1000;
    return received < needed;
}

namespace {

using steady = std::chrono::steady_clock;

std::chrono::milliseconds since(steady::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(steady::now() - start);
}

std::string too_slow_text(std::uint64_t received, std::uint64_t want) {
    return "too slow: " + std::to_string(received) + " of " + std::to_string(want) +
           " bytes in the time allowed";
}

enum class Attempt { Done, Failed, FailedKeepMark, Cancelled };

// What a player reads of a failed mirror request, chosen from the failure's kind. The client's
// `failure` holds the HTTP library's own words; those go into the "fail" line of the log only.
// Texts the receiving side wrote itself (the body cap, a trickle, a wrong range) are already in
// plain words and are kept.
std::string shown_failure(const HttpOutcome& got) {
    switch (transport_failure(got)) {
        case TransportFailure::NoConnection: return "could not connect to the download server";
        case TransportFailure::SecureConnection:
            return "the secure connection to the download server failed";
        case TransportFailure::TimedOut: return "the download server did not answer in time";
        case TransportFailure::BrokeOff: return "the download server's answer could not be read";
        case TransportFailure::None: break;
    }
    if (got.stopped_by_receiver) return got.failure;
    if (got.status == 404) return "the download server has no such file (HTTP 404)";
    if (got.status >= 400) {
        return "the download server answered with an error (" + http_status_text(got.status) + ")";
    }
    return "the download server's answer could not be read";
}

// The rotation shared by whole-file and range fetches: from the current mirror through the
// others, skipping dead ones except at the last step. `attempt(base, failure, shown)` makes one
// try; on failure it gives the detail for the log in `failure` and, when that is not fit for a
// player, the player's text in `shown`. The final failure names the last mirror's host when
// `name_host` is set.
template <typename F>
Status rotate(MirrorSet& set, F&& attempt, bool name_host = true) {
    const std::size_t n = set.bases.size();
    if (n == 0) {
        if (set.cancelled()) return Error::cancelled();
        return Error::network("no mirrors configured");
    }
    const std::size_t start = set.current;
    std::string last_failure;
    for (std::size_t k = 0; k < n; ++k) {
        if (set.cancelled()) return Error::cancelled();
        const std::size_t p = (start + k) % n;
        if (set.dead[p] && k + 1 < n) continue;
        const std::string host = url_host(set.bases[p]);
        if (set.log) {
            set.log("try\t" + host + "\t" + std::to_string(k + 1) + "\t" + std::to_string(n));
        }
        std::string failure;
        std::string shown;
        Attempt result = attempt(set.bases[p], failure, shown);
        if (result == Attempt::Done) {
            set.current = p;
            set.dead[p] = false;
            return {};
        }
        if (set.log) set.log("fail\t" + host + "\t" + failure);
        if (shown.empty()) shown = failure;
        last_failure = name_host ? host + ": " + shown : shown;
        if (result == Attempt::Failed) set.dead[p] = true;
    }
    if (set.cancelled()) return Error::cancelled();
    return Error::network(last_failure);
}

}  // namespace

Result<std::string> mirror_fetch(MirrorSet& set, std::string_view path) {
    std::string body;
    Status fetched = rotate(set, [&](const std::string& base, std::string& failure,
                                     std::string& shown) {
        body.clear();
        const auto started = steady::now();
        bool too_slow = false;
        HttpOutcome got = set.client->get(
            base + std::string(path),
            [&](long, std::span<const std::uint8_t> piece) -> std::string {
                if (body.size() + piece.size() > kMirrorBodyLimit) {
                    return "answer is larger than " + std::to_string(kMirrorBodyLimit) + " bytes";
                }
                if (transfer_too_slow(set, body.size() + piece.size(), since(started))) {
                    too_slow = true;
                    return "too slow: " + std::to_string(body.size()) + " bytes in " +
                           std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                              steady::now() - started)
                                              .count()) +
                           " s";
                }
                body.append(reinterpret_cast<const char*>(piece.data()), piece.size());
                return {};
            },
            std::nullopt, set.cancel.get());
        if (got.failure.empty()) {
            set.downloaded->fetch_add(body.size());
            return Attempt::Done;
        }
        failure = got.failure;
        shown = shown_failure(got);
        if (got.cancelled) return Attempt::FailedKeepMark;
        if (too_slow) return Attempt::Failed;
        return got.status == 404 ? Attempt::FailedKeepMark : Attempt::Failed;
    });
    if (!fetched) return fetched.error();
    return body;
}

Status mirror_fetch_range(MirrorSet& set, std::string_view path, std::uint64_t start,
                          std::uint64_t end, const std::function<void()>& restart,
                          const RangeSink& sink) {
    const std::uint64_t want = end - start;
    return rotate(
        set,
        [&](const std::string& base, std::string& failure, std::string& shown) {
            restart();
            std::uint64_t received = 0;
            bool local_failure = false;
            const auto started = steady::now();
            HttpOutcome got = set.client->get(
                base + std::string(path),
                [&](long status, std::span<const std::uint8_t> piece) -> std::string {
                    // A whole file in place of the range must not be written as if it were one.
                    if (status != 206)
                        return "no range support (HTTP " + std::to_string(status) + ")";
                    if (received + piece.size() > want) {
                        // Never write past the range that was asked for.
                        return "answer is longer than the " + std::to_string(want) +
                               " bytes asked for";
                    }
                    // A trickle is the mirror's fault: the attempt fails and the mirror is marked.
                    if (transfer_too_slow(set, received + piece.size(), since(started)))
                        return too_slow_text(received, want);
                    std::string wrote = sink(piece);
                    if (!wrote.empty()) {
                        local_failure = true;
                        return wrote;
                    }
                    received += piece.size();
                    set.downloaded->fetch_add(piece.size());
                    return {};
                },
                std::make_pair(start, end - 1), set.cancel.get());
            if (got.cancelled) {
                failure = "cancelled";
                return Attempt::FailedKeepMark;
            }
            if (got.failure.empty() && got.status != 206) {
                failure = "no range support (HTTP " + std::to_string(got.status) + ")";
                return Attempt::Failed;
            }
            if (!got.failure.empty()) {
                failure = got.failure;
                shown = shown_failure(got);
                if (local_failure || got.status == 404) return Attempt::FailedKeepMark;
                return Attempt::Failed;
            }
            if (received != want) {
                failure = "short read " + std::to_string(received) + "/" + std::to_string(want);
                return Attempt::Failed;
            }
            return Attempt::Done;
        },
        /*name_host=*/false);
}

}  // namespace tevra::core
