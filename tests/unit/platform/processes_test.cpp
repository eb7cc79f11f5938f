/*
 * Tests ProcFsProcessTable both against a fake proc tree built under /tmp and against the real
 * /proc, and also tests program_name_of_argv0. FakeProc gives each test a fresh root and writes,
 * for each pid folder, a comm file ending in a newline and a cmdline file with NUL-separated
 * arguments.
 */
#include "platform/processes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace tevra::platform {
namespace {

namespace fs = std::filesystem;

class FakeProc : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tevra-proc-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
    }
    void TearDown() override { fs::remove_all(root_); }

    // The streams are binary so the NULs that separate cmdline arguments are written as they are.
    void add(const std::string& pid, const std::string& comm, const std::string& cmdline) {
        fs::create_directories(root_ / pid);
        std::ofstream(root_ / pid / "comm", std::ios::binary) << comm << "\n";
        std::ofstream(root_ / pid / "cmdline", std::ios::binary) << cmdline;
    }
    fs::path root_;
};

TEST_F(FakeProc, NamesFollowTheWineRuleInPidOrder) {
    using namespace std::string_literals;
    add("300", "DOW2.exe", "C:\\Program Files (x86)\\Steam\\steamapps\\common\\DOW2.exe\0-dev\0"s);
    add("20", "sh", "/bin/sh\0./DOW2.exe\0"s);
    add("1000", "kworker/0:1", "");
    add("7", "bash", "bash\0"s);
    add("7x", "junk", "junk\0"s);            // not a process folder
    fs::create_directories(root_ / "self");  // not a process folder either

    // "7x" and "self" must be skipped, leaving four entries ordered by pid as a number (7, 20,
    // 300, 1000), not as strings.
    auto snapshot = ProcFsProcessTable(root_).snapshot();
    ASSERT_TRUE(snapshot.has_value());
    ASSERT_EQ(snapshot->size(), 4u);
    struct Want {
        std::uint32_t pid;
        const char* name;
        const char* comm;
    };
    // Each name comes from the last part of argv0, split at backslashes too. For pid 20 the script
    // argument ./DOW2.exe does not count, and the kernel thread with an empty cmdline falls back
    // to its comm.
    const Want want[] = {{7, "bash", "bash"},
                         {20, "sh", "sh"},
                         {300, "DOW2.exe", "DOW2.exe"},
                         {1000, "kworker/0:1", "kworker/0:1"}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ((*snapshot)[i].pid, want[i].pid);
        EXPECT_EQ((*snapshot)[i].name, want[i].name);
        EXPECT_EQ((*snapshot)[i].comm, want[i].comm);
    }
}

TEST_F(FakeProc, VanishedProcessIsLeftOut) {
    // A pid folder without comm or cmdline, like a process that exited between listing and
    // reading, is dropped while the snapshot as a whole still succeeds.
    fs::create_directories(root_ / "55");  // listed but its files are gone
    auto snapshot = ProcFsProcessTable(root_).snapshot();
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_TRUE(snapshot->empty());
}

TEST(ProcessTable, UnreadableListIsNone) {
    // A root that cannot be listed gives no snapshot at all, not an empty one.
    EXPECT_FALSE(ProcFsProcessTable("/nonexistent/proc").snapshot().has_value());
}

TEST(ProcessTable, RealProcSeesThisProcess) {
    auto snapshot = ProcFsProcessTable().snapshot();
    ASSERT_TRUE(snapshot.has_value());
    bool found = false;
    for (const ProcessEntry& p : *snapshot) found = found || p.pid == std::uint32_t(::getpid());
    EXPECT_TRUE(found);
}

TEST(ProgramName, SplitsAtBothSeparators) {
    EXPECT_EQ(program_name_of_argv0("C:\\Games\\DOW2.exe"), "DOW2.exe");
    EXPECT_EQ(program_name_of_argv0("/usr/bin/sleep"), "sleep");
    EXPECT_EQ(program_name_of_argv0("Z:/mixed\\path/Tevra.exe"), "Tevra.exe");
    EXPECT_EQ(program_name_of_argv0("plain"), "plain");
    // A trailing separator leaves an empty name.
    EXPECT_EQ(program_name_of_argv0("trailing/"), "");
}

}  // namespace
}  // namespace tevra::platform
