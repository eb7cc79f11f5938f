/*
 * Reads each stored input, writes it back as two-space-indented JSON plus a trailing newline, and
 * compares the result byte for byte with a stored expected file. The full sample and its
 * array-form twin share one expected file, so both forms must read to the same record. A second
 * test reads the written file again and checks that it, and a clone, equal the first record.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/config/launcher_config.h"

namespace tevra::core {
namespace {

// Reads the whole file in binary mode so stored line endings are compared as they are; a file that
// cannot be opened gives an empty string here rather than an error.
std::string golden(const std::string& name) {
    std::ifstream in(
        std::string(TEVRA_SOURCE_DIR) + "/tests/unit/core/config/data/launcher_config/" + name,
        std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string written(const LauncherConfig& config) {
    // The written text can only equal a golden file that ends in exactly one newline after the
    // indented dump.
    return launcher_config_to_json(config).dump(2) + "\n";
}

TEST(LauncherConfigGolden, ReadAndWrittenBack) {
    const struct {
        const char* name;
        std::string input;
        std::string expected_file;
    } cases[] = {
        {"empty_object", "{}", "empty.out.json"},
        {"full_sample", golden("full.in.json"), "full.out.json"},
        {"array_forms_of_the_full_sample", golden("array.in.json"), "full.out.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Catches an input file that could not be read, which golden() returns as empty rather
        // than reporting.
        ASSERT_FALSE(c.input.empty());
        auto config = read_launcher_config(c.input);
        ASSERT_TRUE(config.ok()) << config.error().message;
        EXPECT_EQ(written(*config), golden(c.expected_file));
    }
}

TEST(LauncherConfigGolden, WrittenViewReadsBackToTheSameRecord) {
    auto config = read_launcher_config(golden("full.in.json"));
    ASSERT_TRUE(config.ok());
    auto again = read_launcher_config(golden("full.out.json"));
    ASSERT_TRUE(again.ok()) << again.error().message;
    // Reading the written form back to an equal record shows that writing keeps everything that
    // reading fills in.
    EXPECT_EQ(*again, *config);
    EXPECT_EQ(clone_launcher_config(*config), *config);
}

}  // namespace
}  // namespace tevra::core
