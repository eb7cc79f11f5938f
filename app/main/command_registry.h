// The command registry: the one place where every area's handlers are installed into the table.
#pragma once

#include "app/commands/dispatcher.h"

namespace tevra::app {

// The table with every area's handlers installed. A command left without a handler is a
// programming error: the program stops at start, naming it.
CommandTable make_command_table();

}  // namespace tevra::app
