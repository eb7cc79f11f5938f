// INI and loader configuration files in the game folder are edited in place: whatever they hold,
// an edit either succeeds or leaves the file as it was.
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/addons/addon_options.h"
#include "tests/fuzz/fuzz_support.h"

namespace fs = std::filesystem;

namespace {

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

const fs::path& scratch_folder() {
    static const fs::path folder = [] {
        auto f = fs::temp_directory_path() / ("tevra-ini-fuzz-" + std::to_string(::getpid()));
        fs::create_directories(f);
        return f;
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const auto text = tevra::fuzz::as_text(data, size);
    for (const bool on : {true, false})
        (void)tevra::core::edit_injected_files_line(text, "Tevra.dll", on);

    const auto file = scratch_folder() / "options.ini";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    if (!tevra::core::set_ini_value(file, "Main", "Volume", "5").ok() && read_all(file) != text) {
        tevra::fuzz::broken_promise("a refused INI edit changed the file");
    }
    return 0;
}
