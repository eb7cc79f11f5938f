/*
 * Exercises the helpers of platform/files.h against real files in a temporary folder: whole-file
 * atomic writes with a chosen mode, reads into a string or into a FileContents buffer, folder
 * creation, appending, and renaming without replacing. Each test makes its own TempDir, so
 * entries() can count a folder's children and show that no temporary file stays behind. Failures
 * are checked by their ErrorKind and by whether the message names the path involved.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace tevra::platform {
namespace {

using test::read_text;
using test::TempDir;
using test::write_file;

// Returns p's permission bits, including setuid, setgid and sticky, which is why the mask is 07777
// and not 0777. A failed stat records a test failure and then yields the masked bits of the zeroed
// struct, so 0.
mode_t mode_of(const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// Counts the direct entries of dir without recursing; directory_iterator never yields "." or "..".
std::size_t entries(const std::filesystem::path& dir) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir),
                                                  std::filesystem::directory_iterator()));
}

TEST(WriteFileAtomically, CreatesWithModeAndReplacesLeavingNoTemporaryFile) {
    TempDir dir;
    auto target = dir / "a.json";
    ASSERT_TRUE(write_file_atomically(target, "first", 0600).ok());
    EXPECT_EQ(read_text(target), "first");
    EXPECT_EQ(mode_of(target), 0600u);

    // A wider old file is replaced by one with the asked-for mode, not the old one's.
    ::chmod(target.c_str(), 0644);
    // The length 7 keeps the embedded NUL, so this checks that contents are written by size and
    // not cut at the first zero byte.
    ASSERT_TRUE(write_file_atomically(target, std::string("sec\0ond", 7), 0600).ok());
    EXPECT_EQ(read_text(target), std::string("sec\0ond", 7));
    EXPECT_EQ(mode_of(target), 0600u);
    // Only a.json is left, so the temporary file used for the replace did not stay beside it.
    EXPECT_EQ(entries(dir.path()), 1u);
}

TEST(WriteFileAtomically, FailureKeepsOldContentsAndCleansUp) {
    TempDir dir;
    auto target = dir / "taken";
    // A non-empty folder of that name cannot be replaced by a file.
    std::filesystem::create_directory(target);
    write_file(target / "inside", "x");
    // No mode argument is given here, so the function's default mode is used.
    auto st = write_file_atomically(target, "new");
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().kind, ErrorKind::Disk);
    // The error message must contain the full target path, not just a reason.
    EXPECT_NE(st.error().message.find(target.string()), std::string::npos) << st.error().message;
    EXPECT_TRUE(std::filesystem::is_directory(target));
    // Only "taken" remains in the folder: the failed write left no temporary file behind.
    EXPECT_EQ(entries(dir.path()), 1u);

    // A missing parent folder is not created; the write just fails.
    auto missing = write_file_atomically(dir / "no" / "such" / "folder.json", "x");
    EXPECT_FALSE(missing.ok());
}

TEST(ReadFile, ReadsBytesAndNamesTheFileOnError) {
    TempDir dir;
    std::string big(200000, 'z');
    // The zero byte deep inside a 200000-byte file checks that reading stops only at end of file.
    big[123456] = '\0';
    write_file(dir / "big", big);
    auto got = read_file(dir / "big");
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, big);

    auto missing = read_file(dir / "absent");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind, ErrorKind::Disk);
    EXPECT_NE(missing.error().message.find("absent"), std::string::npos);
}

TEST(ReadFileContents, SameBytesAsReadFileAtEverySizeAroundItsPageRounding) {
    TempDir dir;
    // 2 << 20 is 2097152. The sizes sit on each side of 4096, of half that, of that and of a
    // multiple, where rounding a size up to pages would show an off-by-one.
    const std::size_t large_page = std::size_t{2} << 20;
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4095}, std::size_t{4096},
                             large_page / 2 - 1, large_page / 2, large_page / 2 + 1, large_page - 1,
                             large_page, large_page + 1, 5 * large_page + 3}) {
        std::string bytes(size, '\0');
        // Byte i is i*7 + i/4096 cut to a char, so neighbouring bytes and neighbouring 4096-byte
        // pages differ, and a shifted or repeated page would not compare equal.
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 4096);
        write_file(dir / "f", bytes);
        auto got = read_file_contents(dir / "f");
        ASSERT_TRUE(got.ok()) << size;
        // The result is moved out first, so bytes() is read from a move-constructed FileContents.
        FileContents moved = std::move(*got);
        EXPECT_TRUE(moved.bytes() == bytes) << size;
    }

    auto missing = read_file_contents(dir / "absent");
    ASSERT_FALSE(missing.ok());
    // Both readers must report a missing file with exactly the same message.
    EXPECT_EQ(missing.error().message, read_file(dir / "absent").error().message);
}

// A pipe reports no size, so everything it brings is more than the memory first taken.
TEST(ReadFileContents, KeepsReadingWhatOutgrowsTheSizeItWasToldFirst) {
    TempDir dir;
    const auto fifo = dir / "pipe";
    // A FIFO reports no size to stat, so the reader cannot know the length in advance.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string sent(100000, 'x');
    // Every 997th byte becomes a letter, so chunks joined in the wrong order would not match.
    for (std::size_t i = 0; i < sent.size(); i += 997) sent[i] = static_cast<char>('a' + i % 26);
    // Opening a FIFO for writing blocks until a reader opens it, so the writer needs its own
    // thread while read_file_contents opens the read end.
    std::thread writer([&] {
        int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        std::string_view rest = sent;
        while (fd >= 0 && !rest.empty()) {
            ssize_t n = ::write(fd, rest.data(), rest.size());
            if (n <= 0) break;
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
        // Closing the write end is what gives the reader its end of file.
        if (fd >= 0) ::close(fd);
    });
    auto got = read_file_contents(fifo);
    writer.join();
    ASSERT_TRUE(got.ok());
    EXPECT_TRUE(got->bytes() == sent);
}

TEST(CreateFolders, MakesEveryMissingLevelWithMode) {
    TempDir dir;
    auto deep = dir / "a" / "b" / "c";
    ASSERT_TRUE(create_folders(deep, 0700).ok());
    EXPECT_EQ(mode_of(dir / "a"), 0700u);
    EXPECT_EQ(mode_of(deep), 0700u);
    // A second call on folders that already exist still succeeds.
    EXPECT_TRUE(create_folders(deep, 0700).ok());  // already there

    write_file(dir / "file", "x");
    // An existing file at the path is an error, not "already there", and so is any path that runs
    // through a file.
    EXPECT_FALSE(create_folders(dir / "file", 0700).ok());
    EXPECT_FALSE(create_folders(dir / "file" / "sub", 0700).ok());
}

}  // namespace
}  // namespace tevra::platform

namespace tevra::platform {
namespace {

TEST(AppendToFile, CreatesThenAppends) {
    test::TempDir dir;
    auto log = dir / "log";
    // The first call creates the file with mode 0600, and the second adds to the end of it.
    ASSERT_TRUE(append_to_file(log, "a\n", 0600).ok());
    ASSERT_TRUE(append_to_file(log, "b\n", 0600).ok());
    EXPECT_EQ(test::read_text(log), "a\nb\n");
    EXPECT_EQ(mode_of(log), 0600u);
    // As with the atomic write, a missing parent folder is not created.
    EXPECT_FALSE(append_to_file(dir / "missing" / "log", "x").ok());
}

TEST(RenameNoReplace, MovesOnlyToAFreeName) {
    test::TempDir dir;
    test::write_file(dir / "a", "A");
    test::write_file(dir / "b", "B");
    // The refused rename leaves both files with their old contents.
    EXPECT_FALSE(rename_no_replace(dir / "a", dir / "b").ok());
    EXPECT_EQ(test::read_text(dir / "a"), "A");
    EXPECT_EQ(test::read_text(dir / "b"), "B");
    ASSERT_TRUE(rename_no_replace(dir / "a", dir / "c").ok());
    EXPECT_FALSE(std::filesystem::exists(dir / "a"));
    EXPECT_EQ(test::read_text(dir / "c"), "A");
}

}  // namespace
}  // namespace tevra::platform
