#include "core/pipes/game_processes.h"

namespace tevra::core {
namespace {

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace

bool is_game_process_name(std::string_view name) {
    return name.size() == 8 && lower_ascii(name) == "dow2.exe";
}

std::vector<std::uint32_t> game_pids(const platform::ProcessTable& table) {
    std::vector<std::uint32_t> out;
    auto snapshot = table.snapshot();
    if (!snapshot) return out;
    for (const auto& p : *snapshot) {
        if (is_game_process_name(p.name) || is_game_process_name(p.comm)) out.push_back(p.pid);
    }
    return out;
}

std::optional<std::string> game_variant_of_pid(const platform::ProcessTable& table,
                                               std::uint32_t pid) {
    if (auto line = table.command_line(pid)) {
        std::string lower = lower_ascii(*line);
        bool mod = lower.find("-modname") != std::string::npos ||
                   lower.find("/modname") != std::string::npos;
        return std::string(mod ? kKindTevra : kKindVanilla);
    }
    auto modules = table.module_paths(pid);
    if (!modules) return std::nullopt;
    bool halden = false;
    for (const auto& path : *modules) {
        // Wine shows Windows folders with either separator.
        std::string p = lower_ascii(path);
        for (char& c : p) {
            if (c == '/') c = '\\';
        }
        if (p.find("\\tevra_dlls\\") != std::string::npos) return std::string(kKindTevra);
        if (p.find("\\halden\\") != std::string::npos) halden = true;
    }
    if (halden) return std::string(kKindVanilla);
    return std::nullopt;
}

}  // namespace tevra::core
