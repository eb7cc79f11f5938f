#include "base/version_numbers.h"

#include <gtest/gtest.h>

namespace tevra::base {
namespace {

TEST(VersionNumbers, DigitRunsSeparatedByAnythingElse) {
    using V = std::vector<std::uint64_t>;
    EXPECT_EQ(version_numbers("1.4.27-rc2"), (V{1, 4, 27, 2}));
    EXPECT_EQ(version_numbers("v007..x12"), (V{7, 12}));
    EXPECT_EQ(version_numbers(""), V{});
    EXPECT_EQ(version_numbers("beta"), V{});
    EXPECT_EQ(version_numbers("18446744073709551615.1"), (V{18446744073709551615ULL, 1}));
    EXPECT_EQ(version_numbers("18446744073709551616.1"), (V{0, 1}));
}

TEST(VersionNumbers, NewerThanOwn) {
    struct Row {
        const char* announced;
        bool newer;
    };
    for (Row r : {Row{"1.4.26", false}, Row{"1.4.26.1", true}, Row{"1.4.27", true},
                  Row{"1.5", true}, Row{"2", true}, Row{"1.4.9", false}, Row{"1.4", false},
                  Row{"", false}, Row{"1.4.27-rc2", true}, Row{"v1.4.26", false}}) {
        EXPECT_EQ(version_is_newer(r.announced, "1.4.26"), r.newer) << r.announced;
    }
}

}  // namespace
}  // namespace tevra::base
