// `tevra://` links reach the launcher from any web page or program.
#include "app/rooms/room_links.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const auto text = tevra::fuzz::as_text(data, size);
    if (auto link = tevra::app::parse_room_link(text)) {
        if (link->id == 0 && link->name.empty() && link->game.empty()) return 0;
    }
    (void)tevra::app::clean_room_name(text);
    return 0;
}
