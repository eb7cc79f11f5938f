// Outside texts written into the launcher's logs (community.log, nettest.log): relay node names,
// error texts of the community service, peers and libraries, room names from links. Their control
// characters are escaped so that one entry stays one line and no peer can forge a line of a log
// that is later uploaded. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace tevra::base {

// `text` with every byte below 0x20 and 0x7F written as "\n", "\r", "\t" or "\xHH"; every
// other byte (backslashes and UTF-8 included) is kept as it is.
std::string escape_control(std::string_view text);

}  // namespace tevra::base
