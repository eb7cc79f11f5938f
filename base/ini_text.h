// Reading the INI-like settings files the game's add-ons keep (OwnLobby.ini, relay.ini): the
// entries of one section, read the way the add-ons themselves read them. Pure functions; any
// thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tevra::base {

// Calls `entry(key, value)` for every "key=value" line of `text` that stands in a section named
// `section` (lower case; the file's case is ignored), in file order. A line whose first character
// after blanks is '[' starts a section, named by the line without the '[' and ']' at its ends (so
// "[[Relay]]" names "Relay", "[ relay]" names " relay"). The key comes trimmed of blanks and
// lowered; the value is the rest of the line after the first '=' (blanks at the line's end
// dropped, those after the '=' kept). Lines before the first section, and lines without '=', are
// passed over.
void for_each_ini_entry(
    std::string_view text, std::string_view section,
    const std::function<void(const std::string& key, std::string_view value)>& entry);

}  // namespace tevra::base
