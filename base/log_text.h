// Outside texts written into the launcher's logs (community.log, nettest.log): relay node names,
// error texts of the community service, peers and libraries, room names from links. Their control
// characters are escaped so that one entry stays one line and no peer can forge a line of a log
// that is later uploaded, and so are the bidirectional controls, which would show the rest of the
// line reordered in a viewer. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace tevra::base {

// `text` with every byte below 0x20 and 0x7F written as "\n", "\r", "\t" or "\xHH", and every
// C1 control (U+0080-U+009F) and bidirectional control (`is_bidi_control`) written as "\u{H...}"
// (its code point in lowercase hex, e.g. "\u{202e}"); every other byte (backslashes, the rest of
// UTF-8 and bytes that are not UTF-8) is kept as it is.
std::string escape_control(std::string_view text);

}  // namespace tevra::base
