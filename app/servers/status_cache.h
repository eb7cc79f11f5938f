// What the status report keeps between its runs (held by `App::status_cache`): the version and
// channel of the patch record, with the identity of the record file they were read from. The
// record of a large install takes tens of milliseconds to read while the report runs on the
// window's thread on every redraw, so the kept answer is used again while the file is provably
// the same one. Records are replaced by rename, which changes the identity, so every change on
// disk is still seen at once.
#pragma once

#include <filesystem>
#include <string>

#include "platform/files.h"

namespace tevra::app {

struct PatchRecordCache {
    std::filesystem::path file;
    platform::FileIdentity identity;
    std::string version;
    std::string channel;
};

}  // namespace tevra::app
