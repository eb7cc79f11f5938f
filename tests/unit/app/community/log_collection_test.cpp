// Log collection over fixture folders: a game folder in a Steam library with its Proton prefix
// (settings folder, crash dumps, error reports), the data folder, and a link planted in the add-on
// folder that points at a file outside. Which files are listed and in which order, the sections
// and records, incremental sections after an upload, the text and dump limits, the journal.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>

#include "app/community/log_collection.h"
#include "tests/support/temp_dir.h"

namespace tevra::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using SysClock = std::chrono::system_clock;

// A fixture folder whose own path names neither the game nor the mod (the dump and report tests
// look at whole paths).
class NeutralDir {
public:
    NeutralDir() {
        std::string pattern = (fs::temp_directory_path() / "logfix-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~NeutralDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

class LogCollectionTest : public ::testing::Test {
protected:
    LogCollectionTest() {
        game_ = root_ / "library" / "steamapps" / "common" / "DOW2";
        drive_c_ = root_ / "library" / "steamapps" / "compatdata" / "56400" / "pfx" / "drive_c";
        data_ = root_ / "data";
        for (const fs::path& p :
             {game_ / "Tevra_DLLs", game_ / "halden", data_, root_ / "outside"}) {
            fs::create_directories(p);
        }
        places_.game_dir = game_;
        places_.data_dir = data_;
        places_.documents_dir = root_ / "Documents";
        places_.now = now_;
    }

    // Writes a file last written `age_hours` ago.
    fs::path file(const fs::path& path, const std::string& bytes, int age_hours = 1) {
        fs::create_directories(path.parent_path());
        test::write_file(path, bytes);
        fs::last_write_time(
            path, std::chrono::file_clock::from_sys(now_ - std::chrono::hours(age_hours)));
        return path;
    }
    fs::path prefix_local() const { return drive_c_ / "users" / "steamuser" / "AppData" / "Local"; }
    fs::path prefix_game_docs() const {
        return drive_c_ / "users" / "steamuser" / "Documents" / "My Games" /
               "Dawn of War II - Retribution";
    }
    std::string title(const fs::path& p) const { return log_path_text(p); }
    // Collects and stores the records as a successful upload does.
    LogCollection collect(std::string& text) {
        LogCollection c = collect_log_sections(places_, text);
        test::write_file(data_ / "log_sent.json", c.new_records.dump());
        return c;
    }

    NeutralDir root_;
    fs::path game_, drive_c_, data_;
    SysClock::time_point now_ = SysClock::now();
    LogPlaces places_;
};

TEST_F(LogCollectionTest, ListsEveryRowInOrderAndNeverALink) {
    const auto secret = file(root_ / "outside" / "secret.log", "not ours");
    fs::create_symlink(secret, game_ / "Tevra_DLLs" / "planted.log");
    fs::create_directory_symlink(root_ / "outside", game_ / "Tevra_DLLs" / "planted_dir");
    const auto dll_new = file(game_ / "Tevra_DLLs" / "RoomJoin.log", "a", 1);
    const auto dll_old = file(game_ / "Tevra_DLLs" / "Loader.INI", "b", 5);
    file(game_ / "Tevra_DLLs" / "stale.log", "c", 24 * 31);  // older than 30 days
    file(game_ / "Tevra_DLLs" / "RoomJoin.dll", "dll");      // not a log extension
    const auto patch = file(game_ / "halden" / "patch.txt", "d");
    const auto game_log = file(game_ / "game.launchconfig", "e");
    file(game_ / "week_old.log", "f", 24 * 8);  // the game folder keeps 7 days
    const auto community = file(data_ / "community.log", "g", 1);
    const auto community_old = file(data_ / "community.log.old", "h", 2);
    const auto nettest_json = file(data_ / "nettest.json", "{}", 3);
    const auto docs = file(prefix_game_docs() / "Logfiles" / "warnings.txt", "i");
    file(root_ / "Documents" / "My Games" / "Dawn of War II - Retribution" / "user.log",
         "not used: the prefix has a Documents folder");
    const auto dump = file(prefix_local() / "CrashDumps" / "DOW2.exe.4242.dmp", "MDMP");
    file(prefix_local() / "CrashDumps" / "Tevra.exe.1.dmp", "starter");
    file(prefix_local() / "CrashDumps" / "other.exe.1.dmp", "not the game");
    const auto report = file(prefix_local() / "Microsoft" / "Windows" / "WER" / "ReportArchive" /
                                 "AppCrash_DOW2.exe_1" / "Report.wer",
                             "wer");
    const auto queued = file(drive_c_ / "ProgramData" / "Microsoft" / "Windows" / "WER" /
                                 "ReportQueue" / "AppHang_Tevra_2" / "Report.wer",
                             "wer");

    const std::vector<fs::path> expected = {dll_new,   dll_old,       patch,        game_log,
                                            community, community_old, nettest_json, docs,
                                            dump,      report,        queued};
    EXPECT_EQ(log_file_list(places_), expected);

    // Without a Proton prefix the user's own documents are read; dumps and reports are skipped.
    fs::remove_all(root_ / "library" / "steamapps" / "compatdata");
    const auto user_docs =
        file(root_ / "Documents" / "My Games" / "Dawn of War II - Retribution" / "x.log", "j");
    const auto list = log_file_list(places_);
    EXPECT_EQ(list.back(), user_docs);
    EXPECT_EQ(std::count(list.begin(), list.end(), dump), 0);
}

TEST_F(LogCollectionTest, WithoutAGameFolderTheDataFolderComesFirst) {
    places_.game_dir.reset();
    const auto community = file(data_ / "community.log", "line\n");
    const auto nettest = file(data_ / "nettest.log", "test\n", 2);
    EXPECT_EQ(log_file_list(places_), (std::vector<fs::path>{community, nettest}));
    EXPECT_EQ(patch_folder_listing(std::nullopt), "-");
    EXPECT_EQ(dll_folder_listing(std::nullopt), "-");
}

TEST_F(LogCollectionTest, FolderListingsForTheHeader) {
    file(game_ / "halden" / "b.module", "");
    file(game_ / "halden" / "B.txt", "");
    fs::create_directory(game_ / "halden" / "a_folder");
    file(game_ / "Tevra_DLLs" / "Zed.DLL", "12345");
    file(game_ / "Tevra_DLLs" / "alpha.dll.bak", "1");
    file(game_ / "Tevra_DLLs" / "hook.asi", "12");
    file(game_ / "Tevra_DLLs" / "notes.txt", "x");
    EXPECT_EQ(patch_folder_listing(game_), "B.txt a_folder b.module");
    EXPECT_EQ(dll_folder_listing(game_), "alpha.dll.bak (1), hook.asi (2), Zed.DLL (5)");
}

TEST_F(LogCollectionTest, SectionsRecordsAndTheLinkTargetUntouched) {
    const auto secret = file(root_ / "outside" / "secret.log", "private text");
    fs::create_symlink(secret, game_ / "Tevra_DLLs" / "planted.log");
    const auto addon_log = file(game_ / "Tevra_DLLs" / "RoomJoin.log", "joined\n");
    const auto ini = file(game_ / "Tevra_DLLs" / "RoomJoin.ini", "[a]\n", 2);

    std::string text = "HEADER\n";
    LogCollection c = collect_log_sections(places_, text);
    EXPECT_EQ(text, "HEADER\n=== " + title(addon_log) + " (7 bytes) ===\njoined\n\n\n=== " +
                        title(ini) + " (4 bytes) ===\n[a]\n\n\n");
    EXPECT_EQ(c.sections, 2u);
    EXPECT_EQ(c.new_records, json({{title(addon_log), {7, "6a6f696e65640a"}}}));
    ASSERT_EQ(c.logs_to_empty.size(), 1u);
    EXPECT_EQ(c.logs_to_empty[0].path, addon_log);
    EXPECT_EQ(c.logs_to_empty[0].size, 7u);
    EXPECT_EQ(text.find("private text"), std::string::npos);
    EXPECT_EQ(test::read_text(secret), "private text");
}

TEST_F(LogCollectionTest, AGrownLogIsSentFromWhereTheLastUploadStopped) {
    places_.game_dir.reset();
    const std::string first(300, 'a');
    const auto log = file(data_ / "community.log", first);
    std::string text;
    collect(text);
    ASSERT_NE(text.find("=== " + title(log) + " (300 bytes) ===\n" + first + "\n\n"),
              std::string::npos);

    // Not grown: no section, the record made again.
    text.clear();
    LogCollection same = collect(text);
    EXPECT_EQ(text, "");
    EXPECT_EQ(same.sections, 0u);
    EXPECT_EQ(same.new_records[title(log)][0], 300);

    // Grown by 100 bytes: only those, with "+100 new".
    const std::string added(100, 'b');
    file(log, first + added);
    text.clear();
    LogCollection grown = collect(text);
    EXPECT_EQ(text, "=== " + title(log) + " (400 bytes, +100 new) ===\n" + added + "\n\n");
    EXPECT_EQ(grown.sections, 1u);

    // Started anew (its first bytes differ): sent whole, without the suffix.
    file(log, "fresh start, longer than the four hundred bytes before? no, but different\n");
    text.clear();
    collect(text);
    EXPECT_NE(text.find(" bytes) ===\nfresh start"), std::string::npos);
    EXPECT_EQ(text.find("new)"), std::string::npos);
}

TEST_F(LogCollectionTest, TextLimitsAndEncodings) {
    places_.game_dir.reset();
    // A .txt of 256 KiB is sent whole every time, without a record; one byte more is sent in parts.
    const auto whole = file(data_ / "a.log.old", std::string(262144, 'x'), 4);
    std::string text;
    LogCollection c = collect_log_sections(places_, text);
    EXPECT_TRUE(c.new_records.empty());
    EXPECT_EQ(c.sections, 1u);

    fs::remove(whole);
    // A 1 MiB log whose cut falls inside a two-byte letter: the letter is dropped, not split.
    std::string big(786432, 'y');
    big += "\xD0\x96";  // "Ж": the last 256 KiB begin at its second byte
    big += std::string(262143, 'z');
    ASSERT_EQ(big.size(), 1048577u);
    const auto log = file(data_ / "big.log", big);
    text.clear();
    c = collect_log_sections(places_, text);
    const std::string head = "=== " + title(log) + " (1048577 bytes) ===\n";
    ASSERT_EQ(text.rfind(head, 0), 0u);
    const std::string body = text.substr(head.size(), text.size() - head.size() - 2);
    EXPECT_TRUE(body == std::string(262143, 'z')) << "a section of " << body.size() << " bytes";
    EXPECT_TRUE(c.logs_to_empty.empty());  // not in the add-on folder anyway

    fs::remove(log);
    // UTF-16 with its mark: decoded from the third byte, always whole.
    const auto wide = file(data_ / "wide.log", std::string("\xFF\xFEh\0i\0\x16\x04", 8));
    text.clear();
    c = collect_log_sections(places_, text);
    EXPECT_EQ(text, "=== " + title(wide) + " (8 bytes) ===\nhiЖ\n\n");
    EXPECT_TRUE(c.new_records.empty());
}

// Only the end of a big file is read and sent, whatever its size (a file of more than 64 MiB is
// sent like any other), and an add-on log is emptied after sending even when only its end went.
TEST_F(LogCollectionTest, BigFilesSendTheirEnd) {
    const std::string tail_mark = "\xD0\x96the end\n";  // "Ж" and a line
    struct Case {
        const char* name;
        fs::path path;
        std::uint64_t size;  // zero bytes up to the start of the last 1 MiB
        bool utf16;
        bool addon_log;
    } cases[] = {
        {"add-on log over 64 MiB", game_ / "Tevra_DLLs" / "Hook.log", (65ull << 20) + 123, false,
         true},
        {"add-on log just over the end limit", game_ / "Tevra_DLLs" / "Small.log", 262145, false,
         true},
        {"data-folder log over 64 MiB", data_ / "launcher.log", 70ull << 20, false, false},
        {"UTF-16 log over 64 MiB", data_ / "wide.log", (66ull << 20) + 2, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string end;
        if (c.utf16) {
            for (char32_t ch : {U'\x0416', U't', U'h', U'e', U' ', U'e', U'n', U'd', U'\n'}) {
                end += char(ch & 0xFF);
                end += char(ch >> 8);
            }
        } else {
            end = tail_mark;
        }
        // Sparse: the file is big on disk only by its size. Its first bytes are the UTF-16 mark
        // or text, the rest zeros (NUL characters) and the end line.
        file(c.path, c.utf16 ? std::string("\xFF\xFE", 2) : std::string("begin"));
        fs::resize_file(c.path, c.size - end.size());
        {
            std::ofstream out(c.path, std::ios::binary | std::ios::app);
            out << end;
        }
        fs::last_write_time(c.path,
                            std::chrono::file_clock::from_sys(now_ - std::chrono::hours(1)));
        ASSERT_EQ(fs::file_size(c.path), c.size);

        std::string text;
        LogCollection got = collect_log_sections(places_, text);
        const std::string head =
            "=== " + title(c.path) + " (" + std::to_string(c.size) + " bytes) ===\n";
        const auto at = text.find(head);
        ASSERT_NE(at, std::string::npos);
        const std::string body = text.substr(at + head.size(), 262144);
        EXPECT_TRUE(body.ends_with(tail_mark));
        EXPECT_EQ(text.substr(at + head.size() + body.size(), 2), "\n\n");
        EXPECT_EQ(body.find("begin"), std::string::npos);
        const bool emptied =
            std::any_of(got.logs_to_empty.begin(), got.logs_to_empty.end(),
                        [&](const LogToEmpty& l) { return l.path == c.path && l.size == c.size; });
        EXPECT_EQ(emptied, c.addon_log);
        if (!c.utf16) {
            EXPECT_EQ(got.new_records[title(c.path)][0], c.size);
        }
        fs::remove(c.path);
    }
}

TEST_F(LogCollectionTest, CrashDumps) {
    const auto fits = file(game_ / "DOW2_fits.dmp", std::string(12582912, 'D'));
    const auto too_big = file(game_ / "DOW2_big.dmp", std::string(12582913, 'D'));
    const auto starter = file(game_ / "Tevra.exe.77.dmp", "starter");
    std::string text;
    LogCollection c = collect(text);
    EXPECT_NE(text.find("=== " + title(fits) + " (12582912 bytes, base64) ===\nRERE"),
              std::string::npos);
    EXPECT_NE(
        text.find("=== " + title(too_big) + " (12582913 bytes) — dump too big, skipped ===\n"),
        std::string::npos);
    EXPECT_EQ(text.find(title(starter)), std::string::npos);
    EXPECT_EQ(c.sections, 1u);
    // Only the dump that went out is recorded and may be deleted.
    EXPECT_EQ(c.new_records, json({{title(fits), {12582912, "dump"}}}));
    EXPECT_EQ(c.dumps_to_delete, std::vector<fs::path>{fits});

    // Still there at the next upload (the game was running): not sent again, its record kept.
    fs::remove(too_big);
    text.clear();
    LogCollection again = collect(text);
    EXPECT_EQ(text.find("base64"), std::string::npos);
    EXPECT_EQ(again.new_records, json({{title(fits), {12582912, "dump"}}}));
    EXPECT_EQ(again.dumps_to_delete, std::vector<fs::path>{fits});
    text.clear();
    collect(text);
    EXPECT_EQ(text.find("base64"), std::string::npos);
}

TEST_F(LogCollectionTest, OnceTheUploadIsFullFilesAreOnlyNamed) {
    // Two dumps of 12 MiB count 32 MiB (4/3 of their size, as base64): what follows is only named.
    std::vector<fs::path> dumps;
    for (int i = 0; i < 3; ++i) {
        dumps.push_back(file(game_ / ("dow2_" + std::to_string(i) + ".dmp"),
                             std::string(12582912, 'x'), 1 + i));
    }
    const auto log = file(data_ / "community.log", "after the dumps\n");
    std::string text;
    LogCollection c = collect_log_sections(places_, text);
    EXPECT_EQ(c.sections, 2u);
    EXPECT_NE(
        text.find("=== " + title(dumps[2]) + " (12582912 bytes) — skipped, upload is full ===\n"),
        std::string::npos);
    EXPECT_NE(text.find("=== " + title(log) + " (16 bytes) — skipped, upload is full ===\n"),
              std::string::npos);
    EXPECT_EQ(c.new_records.size(), 2u);
    EXPECT_FALSE(c.new_records.contains(title(log)));
}

TEST_F(LogCollectionTest, TheJournalSection) {
    places_.game_dir.reset();
    const auto script = root_ / "journal.sh";
    test::write_file(script,
                     "#!/bin/sh\n"
                     "echo '2026-03-01T10:00:00 host wine[1]: DOW2.exe crashed'\n"
                     "echo '2026-03-01T09:00:00 host kernel: unrelated'\n"
                     "echo '2026-03-01T08:00:00 host proton[2]: Tevra.exe fault at 0x78DA5'\n");
    fs::permissions(script, fs::perms::owner_all);
    places_.journal_command = {script.string()};
    JournalSection s = query_game_crash_events(places_);
    EXPECT_TRUE(s.counts);
    EXPECT_EQ(
        s.text,
        "=== system journal: game crashes, last 7 days (2 events, 1 of them Tevra.exe+0x78da5: "
        "Tevra's starter did not see the game window in time, the game itself goes on) ===\n"
        "2026-03-01T10:00:00 host wine[1]: DOW2.exe crashed\n"
        "2026-03-01T08:00:00 host proton[2]: Tevra.exe fault at 0x78DA5\n\n");

    // No matching entries: a section of 0 events that still counts.
    places_.journal_command = {"true"};
    s = query_game_crash_events(places_);
    EXPECT_TRUE(s.counts);
    EXPECT_EQ(s.text, "=== system journal: game crashes, last 7 days (0 events) ===\n\n");

    // No journal program: a line saying so, not counted; the collection goes on.
    places_.journal_command = {(root_ / "no-such-journalctl").string()};
    std::string text;
    LogCollection c = collect_log_sections(places_, text);
    EXPECT_EQ(c.sections, 0u);
    EXPECT_EQ(text, "=== system journal: not available here, skipped ===\n\n");
}

}  // namespace
}  // namespace tevra::app
