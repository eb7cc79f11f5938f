/*
 * Tests SpawnProgramStarter::start. A script run in a given folder prints that folder and each
 * argument on a line of its own, which shows the arguments reach it unchanged by any shell. Each
 * failure case gets a fixed message that names what is missing.
 */
#include "platform/program_start.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/support/temp_dir.h"

namespace tevra::platform {
namespace {

namespace fs = std::filesystem;

TEST(ProgramStart, RunsInTheWorkingFolderWithTheArgumentsUnchanged) {
    test::TempDir tmp;
    const fs::path work = tmp / "game folder";
    fs::create_directories(work);
    const fs::path script = tmp / "record";
    // The script writes to a temporary name and renames it, so the poll below never reads a
    // half-written file.
    test::write_file(script,
                     "#!/bin/sh\nprintf '%s\\n' \"$PWD\" \"$@\" > \"$PWD/argv.txt.tmp\"\n"
                     "mv \"$PWD/argv.txt.tmp\" \"$PWD/argv.txt\"\n");
    fs::permissions(script, fs::perms::owner_all);
    // A shell reading this command line would split "a b" and expand "$HOME" and "*", so matching
    // them literally shows no shell is involved.
    ASSERT_TRUE(SpawnProgramStarter().start({script.string(), "a b", "$HOME", "*"}, work).ok());
    // The program runs on its own; wait until it has written its answer.
    for (int i = 0; i < 500 && !fs::exists(work / "argv.txt"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(test::read_text(work / "argv.txt"), work.string() + "\na b\n$HOME\n*\n");
}

TEST(ProgramStart, FailuresSayWhatIsMissing) {
    test::TempDir tmp;
    Status missing = SpawnProgramStarter().start({(tmp / "nothing").string()}, tmp.path());
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message,
              (tmp / "nothing").string() + " was not found on this computer");
    // A bare name is looked up on PATH, and a miss gets the same message as a missing path.
    Status not_on_path = SpawnProgramStarter().start({"tevra-no-such-program"}, tmp.path());
    ASSERT_FALSE(not_on_path.ok());
    EXPECT_EQ(not_on_path.error().message, "tevra-no-such-program was not found on this computer");
    Status no_folder = SpawnProgramStarter().start({"/bin/true"}, tmp / "gone");
    ASSERT_FALSE(no_folder.ok());
    EXPECT_EQ(no_folder.error().message,
              "the folder " + (tmp / "gone").string() + " does not exist");
    const fs::path plain = tmp / "plain file";
    test::write_file(plain, "not a program\n");
    Status not_runnable = SpawnProgramStarter().start({plain.string()}, tmp.path());
    ASSERT_FALSE(not_runnable.ok());
    // The file was written without execute permission, so the start fails with the system's text
    // for a denied permission.
    EXPECT_EQ(not_runnable.error().message, plain.string() + ": Permission denied");
    // An empty argument list is refused.
    EXPECT_FALSE(SpawnProgramStarter().start({}, tmp.path()).ok());
}

}  // namespace
}  // namespace tevra::platform
