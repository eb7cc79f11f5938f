// The community event stream: lines from the service, cut anywhere, become events or are dropped.
#include <string_view>

#include "core/community/sse.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    std::string_view text = tevra::fuzz::as_text(data, size);
    tevra::core::SseParser parser;
    tevra::core::RoomMessageIds ids;
    while (!text.empty()) {
        const auto end = text.find('\n');
        // When no newline is left, find gives npos and substr keeps the rest, so a last line
        // without a newline is still fed: "a\nb" feeds "a", then "b".
        const auto line = text.substr(0, end);
        if (auto event = parser.feed_line(line)) {
            // Any event the parser returns must carry a name; an unnamed one aborts the run.
            if (event->name.empty()) tevra::fuzz::broken_promise("an event without a name");
            ids.note(event->data);
        }
        // The last line had no newline, so nothing follows it.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    (void)ids.after_text();
    return 0;
}
