// The game's key files are Lua text the game or the player wrote.
#include "core/game/hotkeys.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const auto rows = tevra::core::parse_key_file(tevra::fuzz::as_text(data, size));
    (void)tevra::core::key_table(rows);
    for (const auto& row : rows) (void)tevra::core::is_known_key(row.value);
    return 0;
}
