/*
 * Builds the text sections of the log upload from files on disk. `log_file_list` walks fixed
 * folders under the game folder, the data folder, the settings folder and the Proton prefix. In
 * each folder it keeps recent regular files by extension, age and count, newest first.
 * `collect_log_sections` reads each listed file without following links: dumps become base64
 * sections and text files their last 256 KiB. It checks each file against the previous upload's
 * records, so a growing log sends only what it gained. It returns new records and the logs to
 * empty and dumps to delete, leaving writes and deletions to the caller.
 */
#include "app/community/log_collection.h"

#include <algorithm>

#include "base/base64.h"
#include "base/hex_text.h"
#include "base/json_read.h"
#include "base/unicode_text.h"
#include "base/utf8.h"
#include "platform/captured_run.h"
#include "platform/no_follow_files.h"

namespace tevra::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::system_clock;

// The check runs before each file, so the last file let in can carry `total` past this limit;
// every file after that gets only a "skipped" line.
constexpr std::uint64_t kUploadFull = 31457280;  // 30 MiB of content
constexpr std::uint64_t kDumpMax = 12582912;     // 12 MiB
constexpr std::size_t kTextTail = 262144;        // 256 KiB of text per file
// One byte above the tail size: a .txt at least this big is recorded and resent from its recorded
// end like a .log, while smaller .txt files are sent whole each time.
constexpr std::uint64_t kTxtInParts = 262145;    // a .txt this big is sent in parts
constexpr std::uint64_t kReadCap = 64ull << 20;  // the records file is never bigger
// Stored as lowercase hex with the size: when a log's first bytes change, its record no longer
// matches and the log is sent from its tail again.
constexpr std::uint64_t kHeadBytes = 32;         // what tells a log apart from a new one
// The journal output is captured up to this many bytes, and at most `kJournalEntries` matching
// lines are kept from it.
constexpr std::size_t kJournalCap = 8u << 20;
constexpr std::size_t kJournalEntries = 60;
constexpr auto kDay = std::chrono::hours(24);

// A found file with the modification time its folder listing gave, used only for sorting newest
// first.
struct Entry {
    fs::path path;
    Clock::time_point modified;
};

// "Game.LOG" gives "log"; ".ini" (dot at the start), "a." and an extension that is not valid UTF-8
// give "", which matches no wanted extension.
std::string lower_ext(const fs::path& path) {
    const std::string name = path.filename().string();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    const std::string ext = name.substr(dot + 1);
    if (!base::is_valid_utf8(ext)) return {};
    return base::ascii_lower(ext);
}

std::string lower_name(const fs::path& path) { return base::ascii_lower(path.filename().string()); }

// Works on text already case-folded; used for dump paths, report folders and journal lines.
bool contains_game_word(std::string_view lowered) {
    return lowered.find("dow2") != std::string_view::npos ||
           lowered.find("tevra") != std::string_view::npos;
}

// Last written within `age` and not in the future; false when the metadata cannot be read or the
// entry is not a regular file.
bool recent_regular(const fs::path& path, Clock::time_point now, Clock::duration age) {
    // The file is checked again without following links, rather than trusting the listing; a time
    // in the future fails, and age is compared in whole seconds.
    auto entry = platform::entry_no_follow(path);
    if (!entry || entry->kind != platform::EntryKind::Regular) return false;
    if (entry->modified > now) return false;
    return std::chrono::duration_cast<std::chrono::seconds>(now - entry->modified) <
           std::chrono::duration_cast<std::chrono::seconds>(age);
}

// Every regular file below `folder`, entering `depth` levels of subfolders. Links are neither
// entered nor taken.
void collect_files(const fs::path& folder, int depth, std::vector<Entry>& out) {
    // A folder that cannot be listed adds nothing; depth 0 takes only the folder's own files.
    auto entries = platform::list_folder_no_follow(folder);
    if (!entries) return;
    for (const auto& e : *entries) {
        if (e.kind == platform::EntryKind::Regular) {
            out.push_back({e.path, e.modified});
        } else if (e.kind == platform::EntryKind::Folder && depth > 0) {
            collect_files(e.path, depth - 1, out);
        }
    }
}

void newest_first(std::vector<Entry>& entries) {
    // A stable sort keeps listing order among files with equal times.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.modified > b.modified; });
}

void append_first(const std::vector<Entry>& entries, std::size_t count,
                  std::vector<fs::path>& list) {
    for (std::size_t i = 0; i < entries.size() && i < count; ++i) list.push_back(entries[i].path);
}

// Filters by extension and age, then appends at most `count` newest; with 50 matching logs of the
// last 30 days and a count of 40, the 40 newest go to `list`.
void recent_files(const fs::path& folder, int depth, const std::vector<std::string>& extensions,
                  int days, std::size_t count, Clock::time_point now, std::vector<fs::path>& list) {
    std::vector<Entry> all;
    collect_files(folder, depth, all);
    std::vector<Entry> kept;
    for (const auto& e : all) {
        const std::string ext = lower_ext(e.path);
        if (std::find(extensions.begin(), extensions.end(), ext) == extensions.end()) continue;
        if (!recent_regular(e.path, now, days * kDay)) continue;
        kept.push_back(e);
    }
    newest_first(kept);
    append_first(kept, count, list);
}

bool is_game_crash_dump(const fs::path& path, Clock::time_point now) {
    // The game word may appear anywhere in the full path; the name test below drops dumps named
    // after "tevra.exe" or "tevra_test.exe".
    if (!contains_game_word(base::ascii_lower(path.string()))) return false;
    const std::string name = lower_name(path);
    if (name.starts_with("tevra.exe") || name.starts_with("tevra_test.exe")) return false;
    return recent_regular(path, now, 7 * kDay);
}

bool is_game_report_file(const fs::path& path, Clock::time_point now) {
    // The game word is looked for in the folder holding the file, since reports are collected one
    // subfolder level down.
    const fs::path holder = path.has_parent_path() ? path.parent_path() : path;
    if (!contains_game_word(base::ascii_lower(holder.string()))) return false;
    if (!recent_regular(path, now, 7 * kDay)) return false;
    const std::string ext = lower_ext(path);
    return ext == "wer" || ext == "txt" || ext == "xml" || ext == "csv";
}

// UTF-16 little-endian to UTF-8; an odd last byte is ignored, unpaired surrogates become U+FFFD.
std::string utf16le_to_utf8(std::string_view bytes) {
    std::string out;
    const std::size_t units = bytes.size() / 2;
    auto unit = [&](std::size_t i) {
        return char16_t(static_cast<unsigned char>(bytes[2 * i]) |
                        (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    };
    for (std::size_t i = 0; i < units; ++i) {
        const char16_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            const char16_t low = unit(i + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                base::append_utf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        if (u >= 0xD800 && u <= 0xDFFF) {
            base::append_utf8(out, 0xFFFD);
        } else {
            base::append_utf8(out, u);
        }
    }
    return out;
}

// The last `kTextTail` bytes of `text`, starting at a character boundary.
std::string text_tail(std::string text) {
    if (text.size() <= kTextTail) return text;
    std::size_t start = text.size() - kTextTail;
    while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
    return text.substr(start);
}

}  // namespace

std::vector<std::string> default_journal_command() {
    return {"journalctl",  "--user",    "--no-pager",        "--quiet",
            "--since=-7d", "--reverse", "--output=short-iso"};
}

// For /lib/steamapps/common/Game the library is /lib. For a path too short to have three parents,
// `parent_path` stops changing, the library equals the grandparent, and there is no prefix.
std::optional<fs::path> proton_drive_c(const fs::path& game_dir) {
    // library / steamapps / common / game: the prefix lies in the same library's compatdata.
    const fs::path library = game_dir.parent_path().parent_path().parent_path();
    if (library.empty() || library == game_dir.parent_path().parent_path()) return std::nullopt;
    // The compatdata subfolder name is fixed, so only this game's prefix is found.
    const fs::path drive_c = library / "steamapps" / "compatdata" / "56400" / "pfx" / "drive_c";
    auto entry = platform::entry_no_follow(drive_c);
    if (!entry || entry->kind != platform::EntryKind::Folder) return std::nullopt;
    return drive_c;
}

std::string log_path_text(const fs::path& path) { return base::to_valid_utf8(path.string()); }

// Sections follow this order and the upload can fill up, so files listed earlier are the ones sure
// to be sent: add-on folder, patch folder, game folder, data folder, connection test, settings
// folder, dumps, reports.
std::vector<fs::path> log_file_list(const LogPlaces& places) {
    std::vector<fs::path> list;
    const auto now = places.now;
    if (places.game_dir) {
        const fs::path& game = *places.game_dir;
        recent_files(game / "Tevra_DLLs", 0, {"log", "ini", "txt", "dmp"}, 30, 40, now, list);
        recent_files(game / "halden", 0, {"log", "ini", "txt", "dmp"}, 30, 40, now, list);
        recent_files(game, 0, {"log", "txt", "dmp", "mdmp", "launchconfig"}, 7, 20, now, list);
    }
    // The launcher's own logs: the 4 newest ".log" or ".old" files of the last 30 days.
    recent_files(places.data_dir, 0, {"log", "old"}, 30, 4, now, list);
    // Added at any age; the search keeps "nettest.log" from being listed twice when the call above
    // already took it.
    for (const char* name : {"nettest.json", "nettest.log"}) {
        const fs::path path = places.data_dir / name;
        auto entry = platform::entry_no_follow(path);
        if (entry && entry->kind == platform::EntryKind::Regular &&
            std::find(list.begin(), list.end(), path) == list.end()) {
            list.push_back(path);
        }
    }

    // The game's settings folder: in the game's Proton prefix when there is one, else the user's
    // documents. Crash dumps and error reports exist only inside the prefix.
    const auto drive_c = places.game_dir ? proton_drive_c(*places.game_dir) : std::nullopt;
    std::optional<fs::path> documents;
    if (drive_c) {
        const fs::path prefix_documents = *drive_c / "users" / "steamuser" / "Documents";
        auto entry = platform::entry_no_follow(prefix_documents);
        if (entry && entry->kind == platform::EntryKind::Folder) documents = prefix_documents;
    }
    if (!documents) documents = places.documents_dir;
    if (documents) {
        // Three levels of subfolders, files of the last 3 days only, at most 40 of them.
        recent_files(*documents / "My Games" / "Dawn of War II - Retribution", 3,
                     {"txt", "log", "dmp", "mdmp", "xml", "ini"}, 3, 40, now, list);
    }
    if (drive_c) {
        const fs::path local = *drive_c / "users" / "steamuser" / "AppData" / "Local";
        std::vector<Entry> dumps;
        collect_files(local / "CrashDumps", 0, dumps);
        // Only the 2 newest game dumps of the last 7 days are taken.
        std::erase_if(dumps, [&](const Entry& e) { return !is_game_crash_dump(e.path, now); });
        newest_first(dumps);
        append_first(dumps, 2, list);
        // Two report roots by two folders gives four places, each adding up to 12 recent report
        // files from one subfolder level.
        for (const fs::path& root : {local / "Microsoft" / "Windows" / "WER",
                                     *drive_c / "ProgramData" / "Microsoft" / "Windows" / "WER"}) {
            for (const char* folder : {"ReportArchive", "ReportQueue"}) {
                std::vector<Entry> reports;
                collect_files(root / folder, 1, reports);
                std::erase_if(reports,
                              [&](const Entry& e) { return !is_game_report_file(e.path, now); });
                newest_first(reports);
                append_first(reports, 12, list);
            }
        }
    }
    return list;
}

// Lists every entry kind, not only files, sorted by name and joined by spaces; "-" when there is
// no game folder or the folder is missing, unreadable or empty.
std::string patch_folder_listing(const std::optional<fs::path>& game_dir) {
    if (!game_dir) return "-";
    auto entries = platform::list_folder_no_follow(*game_dir / "halden");
    if (!entries || entries->empty()) return "-";
    std::vector<std::string> names;
    for (const auto& e : *entries) names.push_back(log_path_text(e.path.filename()));
    std::sort(names.begin(), names.end());
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : " ") + n;
    return out;
}

// Only regular files ending in ".dll", ".off" or ".asi" or containing ".dll.", each shown with its
// size, e.g. "A.dll (1024)"; sorted case-folded, joined by commas, "-" when none.
std::string dll_folder_listing(const std::optional<fs::path>& game_dir) {
    if (!game_dir) return "-";
    auto entries = platform::list_folder_no_follow(*game_dir / "Tevra_DLLs");
    if (!entries) return "-";
    std::vector<std::pair<std::string, std::string>> items;  // (lowered, shown)
    for (const auto& e : *entries) {
        if (e.kind != platform::EntryKind::Regular) continue;
        const std::string name = log_path_text(e.path.filename());
        const std::string lowered = base::ascii_lower(name);
        if (!(lowered.ends_with(".dll") || lowered.ends_with(".off") || lowered.ends_with(".asi") ||
              lowered.find(".dll.") != std::string::npos)) {
            continue;
        }
        std::string shown = name + " (" + std::to_string(e.size) + ")";
        items.emplace_back(base::ascii_lower(shown), std::move(shown));
    }
    if (items.empty()) return "-";
    std::sort(items.begin(), items.end());
    std::string out;
    for (const auto& [key, shown] : items) out += (out.empty() ? "" : ", ") + shown;
    return out;
}

// Parsed without exceptions: anything but a JSON object yields an empty object, so every log is
// then sent from its tail.
json read_sent_records(const fs::path& data_dir) {
    auto bytes = platform::read_regular_file(data_dir / "log_sent.json", kReadCap);
    if (!bytes) return json::object();
    json doc = json::parse(*bytes, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded() || !doc.is_object()) return json::object();
    return doc;
}

// Records are keyed by the path text, so a game folder at a new path starts with no records.
LogCollection collect_log_sections(const LogPlaces& places, std::string& text) {
    LogCollection out;
    const json old_records = read_sent_records(places.data_dir);
    std::uint64_t total = 0;

    for (const fs::path& path : log_file_list(places)) {
        const std::string title = log_path_text(path);
        // Only the parts that are sent are read: a log of any size costs at most its head and
        // the bytes behind its last section.
        auto file = platform::RegularFileReader::open(path);
        // A file that cannot be opened leaves no line in the text.
        if (!file) continue;
        const std::uint64_t size = file->size();
        if (total > kUploadFull) {
            text += "=== " + title + " (" + std::to_string(size) +
                    " bytes) — skipped, upload is full ===\n";
            continue;
        }
        const std::string ext = lower_ext(path);
        const auto old = old_records.find(title);
        if (ext == "dmp" || ext == "mdmp") {
            const std::string name = lower_name(path);
            // These dumps are skipped with no line and no record, whatever the records say.
            if (name.starts_with("tevra.exe") || name.starts_with("tevra_test.exe")) continue;
            // The record matches only when its first element equals the current size; a dump of
            // another size is handled as a new one.
            if (old != old_records.end() && old->is_array() && !old->empty() &&
                base::unsigned_of((*old)[0]) == size) {
                // Sent by an earlier upload: its record stays, so it is not sent a third time,
                // and it may go now like any sent dump.
                out.new_records[title] = *old;
                out.dumps_to_delete.push_back(path);
                continue;
            }
            if (size > kDumpMax) {
                // Never sent, so neither recorded nor deleted: a developer may still ask for it.
                text += "=== " + title + " (" + std::to_string(size) +
                        " bytes) — dump too big, skipped ===\n";
                continue;
            }
            // The whole dump is read into memory, which `kDumpMax` bounds.
            auto bytes = file->read(0, size);
            if (!bytes) continue;
            // The "dump" mark keeps the next upload from sending a dump of the same size again,
            // while it is still listed for deletion.
            out.new_records[title] = json::array({size, "dump"});
            out.dumps_to_delete.push_back(path);
            text += "=== " + title + " (" + std::to_string(size) + " bytes, base64) ===\n";
            text += base::encode_base64(std::span<const std::uint8_t>(
                reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
            text += "\n\n";
            ++out.sections;
            // Base64 grows the data by a third: a 9 MiB dump adds 12 MiB to `total`.
            total += 4 * size / 3;
            continue;
        }

        auto first = file->read(0, kHeadBytes);
        if (!first) continue;
        const std::string head = base::lower_hex(*first);
        // UTF-16 is recognized only by the FF FE byte order mark; such a file is never sent in
        // parts and is read from just after the mark.
        const bool utf16 = first->size() >= 2 && static_cast<unsigned char>((*first)[0]) == 0xFF &&
                           static_cast<unsigned char>((*first)[1]) == 0xFE;
        const bool in_parts = !utf16 && (ext == "log" || (ext == "txt" && size >= kTxtInParts));
        std::uint64_t offset = 0;
        // A stored offset is used only when the head matches and the recorded size is not above
        // the current one. Recorded [1000, head] with the file now at 1500 bytes gives offset 1000
        // and 500 new bytes; a shrunken file starts over from 0.
        if (in_parts && old != old_records.end() && old->is_array() && old->size() >= 2 &&
            (*old)[1].is_string() && (*old)[1].get<std::string>() == head) {
            const std::uint64_t previous = base::unsigned_of((*old)[0]).value_or(0);
            if (previous <= size) offset = previous;
        }
        // The end of the text is what is sent: read only as many bytes as can make up its last
        // 256 KiB (two bytes a character at most in UTF-16, a few more for a character cut at the
        // start), from an even place of the UTF-16 text.
        std::uint64_t from = utf16 ? 2 : offset;
        // A 10 MB .log with no record is read from size - 262148; a shorter rest, counted from the
        // offset or the mark, is read whole.
        const std::uint64_t wanted = utf16 ? 2 * kTextTail + 4 : kTextTail + 4;
        if (size > from && size - from > wanted) {
            from = size - wanted;
            // The UTF-16 units begin at even places because the mark takes bytes 0 and 1.
            if (utf16 && from % 2 != 0) ++from;
        }
        auto tail = file->read(from, size - from);
        if (!tail) continue;
        // The record is updated once the tail is read, even when the section is left out below for
        // having no new text.
        if (in_parts) out.new_records[title] = json::array({size, head});
        std::string body = text_tail(utf16 ? utf16le_to_utf8(*tail) : base::to_valid_utf8(*tail));
        // An add-on log is emptied once the upload has its new text (its end, when that is long),
        // so it never grows without bound between uploads.
        if (ext == "log" &&
            base::ascii_lower(path.parent_path().filename().string()) == "tevra_dlls") {
            out.logs_to_empty.push_back({path, size});
        }
        // A log with a stored offset and nothing new gets no section, though its record and
        // emptying entry stay.
        if (offset > 0 && body.empty()) continue;
        text += "=== " + title + " (" + std::to_string(size) + " bytes" +
                (offset > 0 ? ", +" + std::to_string(size - offset) + " new" : std::string()) +
                ") ===\n";
        text += body;
        text += "\n\n";
        ++out.sections;
        total += body.size();
    }

    // The journal section is added even when the upload is full.
    JournalSection journal = query_game_crash_events(places);
    text += journal.text;
    if (journal.counts) ++out.sections;
    return out;
}

JournalSection query_game_crash_events(const LogPlaces& places) {
    JournalSection section;
    // No command gives empty text, not a "skipped" line, and the section does not count.
    if (places.journal_command.empty()) return section;
    auto run = platform::run_captured(places.journal_command, places.journal_limit, kJournalCap);
    if (!run) {
        section.text = "=== system journal: not available here, skipped ===\n\n";
        return section;
    }
    // One journal entry per line, newest first; those naming the game are kept.
    const std::string output = base::to_valid_utf8(run->output);
    std::vector<std::string> kept;
    std::size_t both = 0;
    std::size_t start = 0;
    // The command's output is newest first, so stopping at `kJournalEntries` kept lines keeps the
    // newest matching events.
    while (start < output.size() && kept.size() < kJournalEntries) {
        std::size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        const std::string line = output.substr(start, end - start);
        start = end + 1;
        const std::string lowered = base::ascii_lower(line);
        if (!contains_game_word(lowered)) continue;
        // Lines naming both "tevra.exe" and "78da5" are counted for the note in the section title.
        if (lowered.find("tevra.exe") != std::string::npos &&
            lowered.find("78da5") != std::string::npos) {
            ++both;
        }
        kept.push_back(line);
    }
    section.text =
        "=== system journal: game crashes, last 7 days (" + std::to_string(kept.size()) + " events";
    if (both > 0) {
        section.text +=
            ", " + std::to_string(both) +
            " of them Tevra.exe+0x78da5: Tevra's starter did not see the game window in "
            "time, the game itself goes on";
    }
    section.text +=
        ")" + std::string(run->timed_out ? ", cut off by the time limit" : "") + " ===\n";
    for (const auto& line : kept) section.text += line + "\n";
    section.text += "\n";
    section.counts = true;
    return section;
}

}  // namespace tevra::app
