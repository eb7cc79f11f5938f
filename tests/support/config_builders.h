// The pieces of a launcher configuration that tests build by hand: a release channel and an
// add-on with the fields a test names, every other field at its default.
#pragma once

#include <string>
#include <vector>

#include "core/config/launcher_config.h"

namespace tevra::test {

core::Channel channel(std::string id, std::string version = "", bool is_default = false);

// The fields of an add-on a test sets. On by default unless the test says otherwise.
struct AddonFields {
    std::string version;
    std::string inject;
    bool on_by_default = true;
    std::vector<std::string> games;
    std::vector<std::string> conflicts;
};

core::Component addon(std::string id, AddonFields fields = {});

}  // namespace tevra::test
