// A loopback download mirror for tests: serves the files of a folder (a published mirror tree)
// over real HTTP with single-range support, logs every request, and misbehaves on demand through
// a fault table (per path part, for a number of requests).
#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/loopback_http.h"

namespace tevra::test {

enum class Fault {
    None,
    NotFound,      // 404
    ServerError,   // 500
    IgnoreRange,   // 200 with the whole file
    ShortBody,     // the range minus its last byte, honestly labelled
    LongBody,      // the range plus one more byte
    Reset,         // half the body, then the connection is dropped
    Stall,         // headers, then nothing until the client gives up
    Redirect,      // 302 to the same file under "moved/"
    WrongBytes,    // the right length with the first byte changed
    Trickle,       // one byte every 20 ms
    WrongRange,    // 206 with honest bytes of another range than the one asked for
    Endless,       // bytes without end and without a length, until the client gives up
    RedirectLoop,  // 302 to the same address, every time
    HugeHeaders,   // a 1 MiB header line before the answer
};

struct RequestLogEntry {
    std::string path;   // without the leading "/"
    std::string range;  // the Range header as sent, "" when none
};

class FakeMirror {
public:
    explicit FakeMirror(std::filesystem::path root);
    ~FakeMirror();

    // The base URL with a trailing "/".
    const std::string& base() const { return base_; }

    // Requests whose path contains `path_part` get `fault`, `times` times (-1: always), after
    // `skip` such requests were answered normally.
    void add_fault(const std::string& path_part, Fault fault, int times = -1, int skip = 0);
    void clear_faults();

    std::vector<RequestLogEntry> requests() const;
    // Requests whose path contains `path_part`.
    std::vector<RequestLogEntry> requests_for(const std::string& path_part) const;
    void clear_requests();
    // Ends stalled answers (called by the destructor too).
    void release_stalls() { stopping_ = true; }

private:
    struct Rule {
        std::string path_part;
        Fault fault;
        int times;
        int skip;
    };
    Fault take_fault(const std::string& path);

    std::filesystem::path root_;
    LoopbackHttp http_;
    std::string base_;
    mutable std::mutex mutex_;
    std::vector<Rule> rules_;
    std::vector<RequestLogEntry> log_;
    std::atomic<bool> stopping_{false};
};

}  // namespace tevra::test
