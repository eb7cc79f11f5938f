// The list of running processes, as the game watch and the room threads need it: a process id and
// the names the process is known by. On Windows the name is the executable file name of a Toolhelp
// snapshot; here it comes from `/proc`, where a game run by Wine or Proton shows a Windows path
// ("C:\...\DOW2.exe") as argv[0]. Any thread; implementations hold no mutable state.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tevra::platform {

struct ProcessEntry {
    std::uint32_t pid = 0;
    // The last element of argv[0] split at '/' and '\'; the kernel's short name when the process
    // shows no command line (kernel threads, zombies).
    std::string name;
    // The kernel's short name of the process (`comm`: the executable's file name, at most 15
    // bytes; Wine sets it to the Windows program's file name).
    std::string comm;
};

class ProcessTable {
public:
    virtual ~ProcessTable() = default;
    // The processes running now, in ascending id order; none when the list cannot be read at
    // all. A process that ends while it is being read is left out.
    virtual std::optional<std::vector<ProcessEntry>> snapshot() const = 0;

    // The process's command line, its arguments joined with one blank; none when it cannot be
    // read whole (gone, not ours, or longer than 8192 bytes).
    virtual std::optional<std::string> command_line(std::uint32_t) const { return std::nullopt; }
    // The files mapped into the process (its loaded modules), in map order, each once; none
    // when the map cannot be read.
    virtual std::optional<std::vector<std::string>> module_paths(std::uint32_t) const {
        return std::nullopt;
    }
    // How long ago the process started; none when that cannot be read.
    virtual std::optional<std::chrono::milliseconds> age(std::uint32_t) const {
        return std::nullopt;
    }
};

// The processes of a `/proc`-like folder: one numbered folder per process holding `comm` and
// `cmdline` (and `maps`, `stat` and the system's `uptime`). Tests point it at a folder of their
// own.
class ProcFsProcessTable final : public ProcessTable {
public:
    explicit ProcFsProcessTable(std::filesystem::path proc_root = "/proc");
    std::optional<std::vector<ProcessEntry>> snapshot() const override;
    std::optional<std::string> command_line(std::uint32_t pid) const override;
    std::optional<std::vector<std::string>> module_paths(std::uint32_t pid) const override;
    std::optional<std::chrono::milliseconds> age(std::uint32_t pid) const override;

private:
    std::filesystem::path root_;
};

// The last element of a command line's first argument split at '/' and '\'.
std::string program_name_of_argv0(const std::string& argv0);

}  // namespace tevra::platform
