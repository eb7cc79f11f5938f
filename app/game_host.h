// The parts of this machine the game integration looks at: the Steam installation and the list
// of running processes. `App` holds one; the program uses the real ones, tests put fakes in
// (a temporary home with a fixture Steam, a `/proc`-like folder) before anything reads them.
// Set once before use, then read from any thread.
#pragma once

#include <memory>

#include "platform/processes.h"
#include "platform/steam.h"

namespace tevra::app {

struct GameHost {
    std::shared_ptr<const platform::SteamHost> steam;
    std::shared_ptr<const platform::ProcessTable> processes;

    // Steam in the current user's home and the processes of `/proc`.
    static GameHost of_this_machine() {
        return {std::make_shared<platform::HomeSteamHost>(
                    platform::HomeSteamHost::for_current_user()),
                std::make_shared<platform::ProcFsProcessTable>()};
    }
};

}  // namespace tevra::app
