// Log collection for the log upload: which files are sent (the mod's add-on and patch folders,
// the game folder, the launcher's data folder, the connection-test history, the game's settings
// folder in the Proton prefix or the user's documents, the crash dumps and error reports the game
// leaves in its prefix), in which order, and how each becomes a section of the upload text, with
// the limits that keep the upload small. Records of what was sent (`log_sent.json`) let the next
// upload send only what a log gained since. The system journal stands in for the Windows event
// log. Only regular files are taken: links are never followed.
//
// Reads files and folders and runs the journal export; writes nothing. Blocking: a worker thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tevra::app {

// Where the collection looks, worked out once by the caller.
struct LogPlaces {
    std::optional<std::filesystem::path> game_dir;
    std::filesystem::path data_dir;
    // The user's own documents folder (used when the game's Proton prefix has none).
    std::optional<std::filesystem::path> documents_dir;
    // The journal export (argv); empty when there is none to run.
    std::vector<std::string> journal_command;
    std::chrono::milliseconds journal_limit{15000};
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
};

// The journal export of this machine: the user's journal of the last 7 days, newest first.
std::vector<std::string> default_journal_command();

// The drive_c folder of the game's Proton prefix in the game's own Steam library, when it exists.
std::optional<std::filesystem::path> proton_drive_c(const std::filesystem::path& game_dir);

// A path as the section title and the record key show it (invalid UTF-8 replaced).
std::string log_path_text(const std::filesystem::path& path);

// The files to send, in the order of their sections.
std::vector<std::filesystem::path> log_file_list(const LogPlaces& places);

// The header's two listings: the entries of "halden" and the add-on libraries of "Tevra_DLLs".
std::string patch_folder_listing(const std::optional<std::filesystem::path>& game_dir);
std::string dll_folder_listing(const std::optional<std::filesystem::path>& game_dir);

// The records of the last successful upload (a JSON object); empty when missing or damaged.
nlohmann::json read_sent_records(const std::filesystem::path& data_dir);

// An add-on log whose new text (its end, when that was long) went into the upload, with the size it
// had when read: it is emptied after a successful upload only while it still has that size.
struct LogToEmpty {
    std::filesystem::path path;
    std::uint64_t size = 0;
};

struct LogCollection {
    std::uint32_t sections = 0;
    // Path text -> [size, head] (a JSON object).
    nlohmann::json new_records = nlohmann::json::object();
    std::vector<LogToEmpty> logs_to_empty;
    std::vector<std::filesystem::path> dumps_to_delete;
};

// Appends the file sections and the journal section to `text` (which already holds the header).
LogCollection collect_log_sections(const LogPlaces& places, std::string& text);

// The journal section: game crashes of the last 7 days. A "skipped" line (not counted as a
// section) when there is no journal to run; the bool says whether it counts as a section.
struct JournalSection {
    std::string text;
    bool counts = false;
};
JournalSection query_game_crash_events(const LogPlaces& places);

}  // namespace tevra::app
