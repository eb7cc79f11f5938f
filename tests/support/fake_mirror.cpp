/*
 * Serves the files under root_ through one catch-all GET handler that logs the request, asks the
 * fault table for a fault, and then builds the answer itself, Range handling included, so that
 * each fault can bend one step. Faults that need timing use httplib content providers that poll
 * stopping_, which release_stalls and the destructor set. The rules, the log and their readers
 * share mutex_, since the handler runs on the server's threads while the test adds faults and
 * reads requests.
 */
#include "tests/support/fake_mirror.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

namespace tevra::test {
namespace {

bool read_whole(const std::filesystem::path& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

// "bytes=a-b" with both ends given (the only form the launcher sends).
bool parse_range(const std::string& header, std::size_t size, std::size_t& first,
                 std::size_t& last) {
    // This is only a prefix check; the suffix form "bytes=-5" and the open form "bytes=5-" leave
    // an empty number, stoull throws, and the range is refused.
    if (header.rfind("bytes=", 0) != 0) return false;
    auto dash = header.find('-', 6);
    if (dash == std::string::npos) return false;
    try {
        first = std::stoull(header.substr(6, dash - 6));
        last = std::stoull(header.substr(dash + 1));
    } catch (...) {
        return false;
    }
    if (first > last || first >= size) return false;
    // A too-long end is clamped, so "bytes=10-99" on a 50-byte file gives 10 to 49; a start at or
    // past the size is refused.
    if (last >= size) last = size - 1;
    return true;
}

}  // namespace

FakeMirror::FakeMirror(std::filesystem::path root) : root_(std::move(root)) {
    // Lets one kept-alive connection carry up to 1000 requests before the server closes it.
    http_.server().set_keep_alive_max_count(1000);
    http_.server().Get(R"(/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
        std::string path = req.matches[1];
        std::string range = req.has_header("Range") ? req.get_header_value("Range") : "";
        // This fake answers ranges itself (to be able to answer them wrongly); keep the server
        // from cutting the answer a second time.
        const_cast<httplib::Request&>(req).ranges.clear();
        {
            std::lock_guard lock(mutex_);
            // Each request is logged before its fault is chosen, so faulted and refused requests
            // show up in requests() too.
            log_.push_back({path, range});
        }
        // The target of a redirect always answers plainly.
        bool moved = path.rfind("moved/", 0) == 0;
        // The redirect target skips the fault table, so a Redirect rule sends each request away
        // only once and the second hop uses none of its count.
        Fault fault = moved ? Fault::None : take_fault(path);
        std::string file_path = moved ? path.substr(6) : path;
        if (fault == Fault::RedirectLoop) {
            res.status = 302;
            res.set_header("Location", base_ + path);
            return;
        }
        // HugeHeaders only adds the header and falls through to an ordinary answer.
        if (fault == Fault::HugeHeaders) res.set_header("X-Padding", std::string(1 << 20, 'p'));
        if (fault == Fault::Redirect) {
            res.status = 302;
            res.set_header("Location", base_ + "moved/" + path);
            return;
        }
        if (fault == Fault::NotFound) {
            res.status = 404;
            return;
        }
        if (fault == Fault::ServerError) {
            res.status = 500;
            res.set_content("broken", "text/plain");
            return;
        }
        // Any ".." in the path is answered with 404 before the disk is read.
        if (file_path.find("..") != std::string::npos) {
            res.status = 404;
            return;
        }
        auto body = std::make_shared<std::string>();
        if (!read_whole(root_ / file_path, *body)) {
            res.status = 404;
            return;
        }
        // Without a usable range the whole file goes out; on a 0-byte file parse_range refuses
        // every start, so last stays 0 and no ranged answer is made.
        std::size_t first = 0, last = body->empty() ? 0 : body->size() - 1;
        bool ranged = !range.empty() && fault != Fault::IgnoreRange &&
                      parse_range(range, body->size(), first, last);
        // A Range header that parse_range refuses gets 416, unless IgnoreRange asks for the whole
        // file with 200.
        if (!range.empty() && fault != Fault::IgnoreRange && !ranged) {
            res.status = 416;
            return;
        }
        if (ranged && fault == Fault::WrongRange) {
            // The same length from elsewhere in the file, labelled as what it is.
            const std::size_t length = last - first + 1;
            // For example, a request for 10-19 (length 10) gets 0-9, and a request for 0-9 gets
            // 1-10, cut short by min when the file ends first.
            first = first > 0 ? 0 : 1;
            last = std::min(first + length, body->size()) - 1;
        }
        std::string part = ranged ? body->substr(first, last - first + 1) : *body;
        if (fault == Fault::ShortBody && !part.empty()) part.pop_back();
        if (fault == Fault::LongBody) part.push_back('X');
        if (fault == Fault::WrongBytes && !part.empty())
            part[0] = static_cast<char>(part[0] ^ 0x01);
        res.status = ranged ? 206 : 200;
        if (ranged) {
            // The end comes from the part actually sent, so ShortBody and LongBody report the
            // length they really send.
            res.set_header("Content-Range", "bytes " + std::to_string(first) + "-" +
                                                std::to_string(first + part.size() - 1) + "/" +
                                                std::to_string(body->size()));
        }
        if (fault == Fault::Endless) {
            auto filler = std::make_shared<std::string>(65536, 'e');
            res.set_chunked_content_provider(
                "application/octet-stream", [this, filler](std::size_t, httplib::DataSink& sink) {
                    // No length is given, so httplib sends chunks; the stream ends only when
                    // stopping_ is set or a write fails.
                    return !stopping_ && sink.write(filler->data(), filler->size());
                });
            return;
        }
        if (fault == Fault::Trickle) {
            auto shared = std::make_shared<std::string>(std::move(part));
            res.set_content_provider(
                shared->size(), "application/octet-stream",
                [this, shared](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    if (stopping_) return false;
                    // httplib calls again with the offset moved on by each byte written, so a part
                    // of n bytes takes about n times 20 ms.
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    sink.write(shared->data() + offset, 1);
                    return true;
                });
            return;
        }
        if (fault == Fault::Reset || fault == Fault::Stall) {
            auto shared = std::make_shared<std::string>(std::move(part));
            res.set_content_provider(
                shared->size(), "application/octet-stream",
                [this, shared, fault](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    // Stall sends the headers but blocks here until release_stalls or the
                    // destructor sets stopping_.
                    if (fault == Fault::Stall) {
                        while (!stopping_)
                            std::this_thread::sleep_for(std::chrono::milliseconds(10));
                        return false;
                    }
                    // The first call writes half the part, so a 10-byte part sends 5 bytes; the
                    // next call has a nonzero offset, and returning false drops the connection.
                    if (offset > 0) return false;  // drop the connection after the first half
                    sink.write(shared->data(), shared->size() / 2);
                    return true;
                });
            return;
        }
        res.set_content(std::move(part), "application/octet-stream");
    });
    base_ = http_.start() + "/";
}

FakeMirror::~FakeMirror() {
    // Set before the server stops so that the Stall, Trickle and Endless providers return and the
    // server's threads can finish.
    stopping_ = true;
    http_.stop();
}

void FakeMirror::add_fault(const std::string& path_part, Fault fault, int times, int skip) {
    std::lock_guard lock(mutex_);
    rules_.push_back({path_part, fault, times, skip});
}

void FakeMirror::clear_faults() {
    std::lock_guard lock(mutex_);
    rules_.clear();
}

Fault FakeMirror::take_fault(const std::string& path) {
    std::lock_guard lock(mutex_);
    for (auto& rule : rules_) {
        // A count of 0 marks a used-up rule; -1 never counts down, so that rule applies every
        // time.
        if (rule.times == 0 || path.find(rule.path_part) == std::string::npos) continue;
        if (rule.skip > 0) {
            // A skipped request uses only this rule's skip and the search goes on, so a later
            // matching rule can still fault it. For example, add_fault("a", NotFound, 2, 1) lets
            // the first request for "a" through, answers the next two with 404, then passes again.
            --rule.skip;
            continue;
        }
        if (rule.times > 0) --rule.times;
        return rule.fault;
    }
    return Fault::None;
}

std::vector<RequestLogEntry> FakeMirror::requests() const {
    std::lock_guard lock(mutex_);
    // Returns a copy taken under the lock, so the caller can read it while the server keeps
    // logging.
    return log_;
}

std::vector<RequestLogEntry> FakeMirror::requests_for(const std::string& path_part) const {
    std::lock_guard lock(mutex_);
    std::vector<RequestLogEntry> out;
    for (const auto& r : log_) {
        if (r.path.find(path_part) != std::string::npos) out.push_back(r);
    }
    return out;
}

void FakeMirror::clear_requests() {
    std::lock_guard lock(mutex_);
    log_.clear();
}

}  // namespace tevra::test
