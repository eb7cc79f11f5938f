/*
 * Checks how the user folders are found from the environment. data_home takes an absolute
 * XDG_DATA_HOME, or else HOME/.local/share. runtime_dir answers only a set XDG_RUNTIME_DIR.
 * documents_dir reads XDG_DOCUMENTS_DIR from user-dirs.dirs under XDG_CONFIG_HOME or HOME/.config.
 * private_temp_dir makes a folder under TMPDIR that only its owner may open. Each test builds its
 * files inside a TempDir, and its nested blocks rely on each ScopedEnv holding its value only for
 * its own scope.
 */
#include "platform/user_dirs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace tevra::platform {
namespace {

using test::ScopedEnv;
using test::TempDir;
using test::write_file;

TEST(UserDirs, DataHomeFollowsXdgThenHome) {
    // HOME stays fixed for the whole test, so every fallback is known to be "/home/someone" joined
    // with ".local/share".
    ScopedEnv home("HOME", "/home/someone");
    {
        ScopedEnv xdg("XDG_DATA_HOME", "/srv/data");
        EXPECT_EQ(data_home(), std::filesystem::path("/srv/data"));
    }
    {
        // A relative value is not valid and is ignored.
        ScopedEnv xdg("XDG_DATA_HOME", "relative/data");
        EXPECT_EQ(data_home(), std::filesystem::path("/home/someone/.local/share"));
    }
    // An unset variable falls back to the same HOME path as a relative one does.
    ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
    EXPECT_EQ(data_home(), std::filesystem::path("/home/someone/.local/share"));
}

TEST(UserDirs, RuntimeDirOnlyWhenAbsolute) {
    {
        ScopedEnv run("XDG_RUNTIME_DIR", "/run/user/1000");
        EXPECT_EQ(runtime_dir(), std::filesystem::path("/run/user/1000"));
    }
    // With the variable unset there is no fallback path at all, only nullopt.
    ScopedEnv run("XDG_RUNTIME_DIR", std::nullopt);
    EXPECT_EQ(runtime_dir(), std::nullopt);
}

// The name is turned into the test's parameter name by the lambda at the end of
// INSTANTIATE_TEST_SUITE_P, so it holds only letters and underscores.
struct DocumentsCase {
    const char* name;
    std::string file;      // contents of user-dirs.dirs; empty = no file
    std::string expected;  // relative to HOME when it does not start with '/'
};

class DocumentsTest : public ::testing::TestWithParam<DocumentsCase> {};

TEST_P(DocumentsTest, ReadsUserDirsFile) {
    TempDir dir;
    ScopedEnv home("HOME", dir.path().string());
    // Unsetting XDG_CONFIG_HOME sends documents_dir to HOME/.config, the folder created on the
    // next line.
    ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
    std::filesystem::create_directories(dir / ".config");
    if (!GetParam().file.empty()) write_file(dir / ".config" / "user-dirs.dirs", GetParam().file);
    std::string expected = GetParam().expected;
    // For example, "Dokumente" becomes TempDir/Dokumente, while "/data/docs" is kept as it stands.
    std::filesystem::path want =
        expected.starts_with("/") ? std::filesystem::path(expected) : dir.path() / expected;
    // The home_itself case expects "" because "$HOME/" means HOME itself. Joining "" would leave a
    // trailing separator, and that path would not compare equal, so the TempDir path is used
    // directly.
    if (expected.empty()) want = dir.path();
    EXPECT_EQ(documents_dir(), want);
}

// $HOME is expanded, comment lines and other keys are skipped, and \" inside the quotes becomes a
// plain quote. A relative value, a missing closing quote or a longer key such as
// XDG_DOCUMENTS_DIRX each leave the default HOME/Documents.
INSTANTIATE_TEST_SUITE_P(
    Cases, DocumentsTest,
    ::testing::Values(
        DocumentsCase{"no_file", "", "Documents"},
        DocumentsCase{
            "home_relative",
            "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desk\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n",
            "Dokumente"},
        DocumentsCase{"absolute", "XDG_DOCUMENTS_DIR=\"/data/docs\"\n", "/data/docs"},
        DocumentsCase{"escaped_quote", "XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"\"\n",
                      "My \"Docs\""},
        DocumentsCase{"home_itself", "XDG_DOCUMENTS_DIR=\"$HOME/\"\n", ""},
        DocumentsCase{"relative_ignored", "XDG_DOCUMENTS_DIR=\"docs\"\n", "Documents"},
        DocumentsCase{"unterminated_ignored", "XDG_DOCUMENTS_DIR=\"$HOME/x\n", "Documents"},
        DocumentsCase{"other_var_prefix", "XDG_DOCUMENTS_DIRX=\"/nope\"\n", "Documents"}),
    [](const auto& info) { return info.param.name; });

// The file is read from XDG_CONFIG_HOME, but $HOME in it still expands to HOME. That folder is
// never created, so the result is only a computed path.
TEST(UserDirs, DocumentsFollowsXdgConfigHome) {
    TempDir dir;
    ScopedEnv home("HOME", (dir / "home").string());
    ScopedEnv config("XDG_CONFIG_HOME", (dir / "cfg").string());
    std::filesystem::create_directories(dir / "cfg");
    write_file(dir / "cfg" / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/D\"\n");
    EXPECT_EQ(documents_dir(), dir / "home" / "D");
}

// The folder must sit directly under TMPDIR, with mode 0700, owned by the calling user.
TEST(PrivateTempDir, CreatedPrivateAndRefusedWhenSomeoneElseOwnsIt) {
    TempDir dir;
    ScopedEnv tmp("TMPDIR", dir.path().string());
    auto mine = private_temp_dir();
    ASSERT_TRUE(mine.ok()) << mine.error().message;
    EXPECT_EQ(mine->parent_path(), dir.path());
    struct stat st {};
    ASSERT_EQ(::stat(mine->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::getuid());

    // Ours but left open: closed again before use.
    ::chmod(mine->c_str(), 0777);
    // A folder we own whose mode has been opened up is not refused. The stat after the call shows
    // it tightened back to 0700.
    ASSERT_TRUE(private_temp_dir().ok());
    ASSERT_EQ(::stat(mine->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A symbolic link planted under the name is refused, even when it points at our own folder.
    std::filesystem::remove(*mine);
    std::filesystem::create_directory(dir / "elsewhere");
    std::filesystem::create_directory_symlink(dir / "elsewhere", *mine);
    // Refused even though the link's target is a folder we own.
    EXPECT_FALSE(private_temp_dir().ok());
    std::filesystem::remove(*mine);

    // A plain file under the name is refused.
    write_file(*mine, "x");
    EXPECT_FALSE(private_temp_dir().ok());
    std::filesystem::remove(*mine);

    // chown to another uid needs root, so for other users this case is skipped rather than failed.
    if (::getuid() == 0) {
        // Only root can give a folder away; elsewhere this case cannot be set up.
        std::filesystem::create_directory(*mine);
        ASSERT_EQ(::chown(mine->c_str(), 65534, 65534), 0);
        auto refused = private_temp_dir();
        ASSERT_FALSE(refused.ok());
        // The refusal must say that the folder belongs to another user, not only fail.
        EXPECT_NE(refused.error().message.find("another user"), std::string::npos);
    }
}

}  // namespace
}  // namespace tevra::platform
