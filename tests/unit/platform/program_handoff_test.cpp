/*
 * Tests start_after_exit. A forked child plays the launcher: it asks for a shell script to be
 * started and then exits. The script records whether the launcher's marker file existed when it
 * ran, its argument count and arguments, and its session id. The parent checks that the script ran
 * only after the launcher ended, got its arguments unsplit, and ran outside the test's session.
 */
#include "platform/program_handoff.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/support/temp_dir.h"

namespace tevra::platform {
namespace {

// Waits (bounded) for a file that another process writes.
std::string wait_for_file(const std::filesystem::path& file) {
    // After 60 s the wait gives up, and read_text of a missing file then fails the test instead of
    // letting it hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(file) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return test::read_text(file);
}

TEST(ProgramHandoffTest, ProgramStartsOnlyAfterThisProcessEnded) {
    test::TempDir dir;
    // The script writes out.tmp and renames it to out at the end, so wait_for_file, which only
    // polls for out to exist, never reads a partial file.
    const auto script = dir / "installer";
    // Records whether the launcher had ended, its arguments and its session.
    test::write_file(script,
                     "#!/bin/sh\n"
                     "cd \"$(dirname \"$0\")\"\n"
                     "if [ -e ended ]; then echo after; else echo before; fi > out.tmp\n"
                     "echo \"$#|$1|$2\" >> out.tmp\n"
                     "read -r pid comm state ppid pgrp sid rest < /proc/$$/stat\n"
                     "echo \"$sid\" >> out.tmp\n"
                     "mv out.tmp out\n");
    ASSERT_EQ(::chmod(script.c_str(), 0700), 0);

    // Forking lets the test process keep running while the child is the launcher whose exit the
    // program must wait for.
    const pid_t launcher = ::fork();
    ASSERT_GE(launcher, 0);
    if (launcher == 0) {
        Status started = start_after_exit({script.string(), "two words", "--x"});
        // _exit skips atexit handlers and gtest teardown in the child; exit code 3 marks a failed
        // start, which the parent's check of status 0 then catches.
        if (!started.ok()) ::_exit(3);
        // The installer must not see this process alive: give it every chance to start early.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // The marker exists only from this moment until the exit, so an installer that starts
        // early would print "before".
        test::write_file(dir / "ended", "");
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(launcher, &status, 0), launcher);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    const std::string out = wait_for_file(dir / "out");
    // The script's sid, the sixth field of /proc/$$/stat, must differ from getsid(0), the test's
    // own session.
    const std::string session = std::to_string(::getsid(0));
    EXPECT_EQ(out.substr(0, out.find('\n')), "after") << out;
    EXPECT_NE(out.find("\n2|two words|--x\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("\n" + session + "\n"), std::string::npos) << "same session: " << out;
}

TEST(ProgramHandoffTest, RefusesWhatCannotRun) {
    test::TempDir dir;
    test::write_file(dir / "plain", "#!/bin/sh\n");
    ASSERT_EQ(::chmod((dir / "plain").c_str(), 0600), 0);
    // A file without execute permission, a missing path and a folder must each be refused at once,
    // with a message containing "cannot start" and the path.
    for (const auto& path : {dir / "plain", dir / "missing", dir.path()}) {
        Status started = start_after_exit({path.string()});
        ASSERT_FALSE(started.ok()) << path;
        EXPECT_NE(started.error().message.find("cannot start " + path.string()), std::string::npos)
            << started.error().message;
    }
    // An empty argument list is refused as well.
    EXPECT_FALSE(start_after_exit({}).ok());
}

}  // namespace
}  // namespace tevra::platform
