// The JSON records the launcher reads from disk or the mirrors (the strict reader itself,
// launcher.json, settings.json, install records): any bytes are refused or read, never a crash;
// a read install record written back reads as the same record.
#include "app/runtime/settings.h"
#include "base/strict_json.h"
#include "core/config/launcher_config.h"
#include "core/update/state.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const auto text = tevra::fuzz::as_text(data, size);
    (void)tevra::json::parse(text);
    if (auto config = tevra::core::read_launcher_config(text); config.ok()) {
        (void)tevra::core::launcher_config_to_json(*config).dump();
    }
    (void)tevra::app::parse_settings(text);
    if (auto state = tevra::core::parse_state(text); state.ok()) {
        auto again = tevra::core::parse_state(tevra::core::state_to_json(*state));
        if (!again.ok() || again->files.size() != state->files.size() ||
            again->version != state->version) {
            tevra::fuzz::broken_promise("install record round trip");
        }
    }
    return 0;
}
