// Handing over to another program when this one ends (the self-update's installer). Any thread.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"

namespace tevra::platform {

// Arranges for `argv` (argv[0] being the program's path; no shell is involved) to start once this
// process has ended, however it ends: in a session of its own, with standard input, output and
// error on /dev/null, no other open files, and default signal handling. Fails when the program
// is not an executable file or the helper process cannot be made.
Status start_after_exit(const std::vector<std::string>& argv);

}  // namespace tevra::platform
