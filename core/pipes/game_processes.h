// Which game processes run and which game each runs: the process checks the room features make
// before they talk to a game over its pipes. They read the process list, command lines and loaded
// modules through a `ProcessTable` and change nothing. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/processes.h"

namespace tevra::core {

// The game kind words.
inline constexpr std::string_view kKindTevra = "tevra";
inline constexpr std::string_view kKindVanilla = "vanilla";

// Whether a process name is exactly the game's "DOW2.exe", ASCII case ignored.
bool is_game_process_name(std::string_view name);

// The ids of the game processes in the table's order; empty when there is none or the list
// cannot be read. A process counts by its program name or by the kernel's short name.
std::vector<std::uint32_t> game_pids(const platform::ProcessTable& table);

// "tevra" when the game runs the mod, "vanilla" for the plain game, none when it cannot be told.
// The command line decides once it can be read (a "-modname" or "/modname" switch means the mod);
// otherwise the loaded modules: a file in a "Tevra_DLLs" folder means the mod, one in a "halden"
// folder the plain game.
std::optional<std::string> game_variant_of_pid(const platform::ProcessTable& table,
                                               std::uint32_t pid);

}  // namespace tevra::core
