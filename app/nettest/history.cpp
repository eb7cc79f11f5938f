/*
 * Reads and writes the connection test's history and support log in the data folder. Parsing,
 * trimming and formatting come from `core::nettest`; this file supplies only the paths and the
 * file reads and writes.
 */
#include "app/nettest/history.h"

#include "app/runtime/data_folder.h"
#include "app/runtime/version.h"
#include "core/nettest/history.h"
#include "platform/files.h"

namespace tevra::app {

std::filesystem::path nettest_json_path() { return data_dir() / "nettest.json"; }
std::filesystem::path nettest_log_path() { return data_dir() / "nettest.log"; }

std::vector<nlohmann::json> read_nettest_history() {
    auto text = platform::read_file(nettest_json_path());
    if (!text) return {};
    return core::nettest::parse_nettest_history(*text);
}

void save_nettest_history(const nlohmann::json& report) {
    // The current history is read again on each save; if it cannot be read, the new history holds
    // only this report.
    std::string text = core::nettest::nettest_history_text(read_nettest_history(), report);
    (void)platform::write_file_atomically(nettest_json_path(), text, 0600);
}

void append_nettest_log(const nlohmann::json& report) {
    auto old = platform::read_file(nettest_log_path());
    // An old log that is not valid UTF-8 keeps only its valid part.
    std::string text = old ? core::nettest::valid_utf8_part(*old) : std::string();
    text += core::nettest::nettest_log_block(report, launcher_version(), kNettestOs);
    // Trimming happens after the append, so the newest block survives and older text is dropped
    // first.
    text = core::nettest::keep_log_tail(std::move(text));
    (void)platform::write_file_atomically(nettest_log_path(), text, 0600);
}

}  // namespace tevra::app
