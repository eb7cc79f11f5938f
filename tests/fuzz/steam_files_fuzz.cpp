// Steam's text files (libraryfolders.vdf, loginusers.vdf) are read as they are found on disk.
#include "core/game/steam.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const auto text = tevra::fuzz::as_text(data, size);
    (void)tevra::core::vdf_tokens(text);
    (void)tevra::core::library_paths_in_vdf(text);
    (void)tevra::core::parse_login_users(text);
    return 0;
}
