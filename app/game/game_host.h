// The parts of this machine the game integration looks at: the Steam installation, the list
// of running processes and the starter of the game. `App` holds one; the program uses the real
// ones, tests put fakes in (a temporary home with a fixture Steam, a `/proc`-like folder, a
// starter that records what it was asked to start) before anything reads them.
// Set once before use, then read from any thread.
#pragma once

#include <memory>

#include "platform/processes.h"
#include "platform/program_start.h"
#include "platform/steam.h"

namespace tevra::app {

struct GameHost {
    std::shared_ptr<const platform::SteamHost> steam;
    std::shared_ptr<const platform::ProcessTable> processes;
    std::shared_ptr<const platform::ProgramStarter> starter;

    // Steam in the current user's home and the processes of `/proc`.
    static GameHost of_this_machine() {
        return {
            std::make_shared<platform::HomeSteamHost>(platform::HomeSteamHost::for_current_user()),
            std::make_shared<platform::ProcFsProcessTable>(),
            std::make_shared<platform::SpawnProgramStarter>()};
    }
};

}  // namespace tevra::app
