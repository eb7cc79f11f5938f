// Release notes written in Markdown turned into plain bullet texts for the page's news: only the
// bullet items are kept, with their indented continuation lines, and links, bold marks and code
// quotes are reduced to their text. Pure; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tevra::app {

// The cleaned bullet items of `notes`, in order (all of them; callers that show fewer cut the
// list themselves).
std::vector<std::string> plain_release_notes(std::string_view notes);

}  // namespace tevra::app
