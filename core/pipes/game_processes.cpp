/*
 * Finds running game processes and tells which game one runs, reading only through the given
 * ProcessTable. The variant check prefers the command line and falls back to the list of loaded
 * module paths when the command line cannot be read.
 */
#include "core/pipes/game_processes.h"

#include "base/unicode_text.h"

namespace tevra::core {

bool is_game_process_name(std::string_view name) {
    // The length check turns away any name that is not eight bytes before lowering, so only exact
    // ASCII case variants of the name match.
    return name.size() == 8 && base::ascii_lower(name) == "dow2.exe";
}

std::vector<std::uint32_t> game_pids(const platform::ProcessTable& table) {
    std::vector<std::uint32_t> out;
    auto snapshot = table.snapshot();
    // A snapshot that cannot be read gives the same empty list as no game running.
    if (!snapshot) return out;
    for (const auto& p : *snapshot) {
        // One or-test per process, so a process whose two names both match is listed once.
        if (is_game_process_name(p.name) || is_game_process_name(p.comm)) out.push_back(p.pid);
    }
    return out;
}

std::optional<std::string> game_variant_of_pid(const platform::ProcessTable& table,
                                               std::uint32_t pid) {
    if (auto line = table.command_line(pid)) {
        std::string lower = base::ascii_lower(*line);
        bool mod = lower.find("-modname") != std::string::npos ||
                   lower.find("/modname") != std::string::npos;
        // A readable command line decides on its own: without either switch the result is vanilla,
        // and the modules are never looked at.
        return std::string(mod ? kKindTevra : kKindVanilla);
    }
    auto modules = table.module_paths(pid);
    if (!modules) return std::nullopt;
    bool halden = false;
    for (const auto& path : *modules) {
        // Wine shows Windows folders with either separator.
        std::string p = base::ascii_lower(path);
        for (char& c : p) {
            if (c == '/') c = '\\';
        }
        // A Tevra_DLLs path returns at once, so it wins even when a halden path came earlier in
        // the list.
        if (p.find("\\tevra_dlls\\") != std::string::npos) return std::string(kKindTevra);
        if (p.find("\\halden\\") != std::string::npos) halden = true;
    }
    if (halden) return std::string(kKindVanilla);
    return std::nullopt;
}

}  // namespace tevra::core
