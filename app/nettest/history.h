// The connection test's files in the data folder: the history nettest.json (the four newest
// reports, newest first) and the support log nettest.log (one block per stored test, its last
// 128 KiB kept). Both are written whole through a temporary file and a rename; a failed write
// leaves the old file and is not reported, as the test's answer must not depend on it. Written
// only by the connection test's worker (one test at a time); read from any thread.
#pragma once

#include <filesystem>
#include <vector>

#include <nlohmann/json.hpp>

namespace tevra::app {

std::filesystem::path nettest_json_path();
std::filesystem::path nettest_log_path();

// The stored reports, newest first; empty when the file is missing, unreadable, not JSON or not
// an array.
std::vector<nlohmann::json> read_nettest_history();

// Puts `report` in front of the stored reports and keeps the four newest.
void save_nettest_history(const nlohmann::json& report);

// Appends the report's block to nettest.log and keeps the last 131072 bytes. A log that is not
// valid UTF-8 keeps its valid text.
void append_nettest_log(const nlohmann::json& report);

// The system name written into reports, uploads and the log header.
inline constexpr const char* kNettestOs = "linux";

}  // namespace tevra::app
