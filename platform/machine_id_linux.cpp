#include "platform/machine_id.h"

#include <fstream>
#include <iterator>

namespace tevra::platform {

std::optional<std::string> machine_guid() {
    std::ifstream in("/etc/machine-id", std::ios::binary);
    if (!in) return std::nullopt;
    std::string text;
    // A machine id is 32 hex digits; a much longer file is not one.
    char buffer[256];
    in.read(buffer, sizeof buffer);
    text.assign(buffer, static_cast<std::size_t>(in.gcount()));
    const char* blanks = " \t\r\n";
    auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return std::nullopt;
    auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

}  // namespace tevra::platform
