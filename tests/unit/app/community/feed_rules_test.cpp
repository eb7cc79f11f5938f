// The small rules of the usage ping, the feedback identity and the log upload's sender name, each
// as a table of named cases.
#include <gtest/gtest.h>

#include "app/community/feedback.h"
#include "app/community/log_upload.h"
#include "app/community/usage_ping.h"
#include "app/runtime/app.h"
#include "tests/support/temp_dir.h"

namespace tevra::app {
namespace {

using namespace std::chrono_literals;

// Day numbers are whole days since the epoch: a negative time counts as day 0, and the last second
// of a day (86399 s) stays in that day. The two pseudonyms are pinned for one secret on two days
// in a row, so a change in the derivation or a pseudonym that does not move with the day fails
// here.
TEST(UsagePingRules, DayNumberAndPseudonym) {
    EXPECT_EQ(ping_day_number(0ns), 0u);
    EXPECT_EQ(ping_day_number(-5s), 0u);
    EXPECT_EQ(ping_day_number(std::chrono::hours(24) * 20000 + 86399s), 20000u);
    EXPECT_EQ(ping_day_number(std::chrono::hours(24) * 20001), 20001u);
    const std::string secret(64, 'a');
    EXPECT_EQ(ping_pseudonym(secret, 20000), "83123752478ced72837961eb58ef9840");
    EXPECT_EQ(ping_pseudonym(secret, 20001), "0c20635ada4202a999fb54f39f77883e");
}

// As the rows show, digits, ASCII letters, dots and dashes survive, other characters are dropped
// and the rest is cut to 16. Nothing left, or nothing given, is sent as "none". In "2.0-бета" only
// the Cyrillic bytes go, leaving "2.0-".
TEST(UsagePingRules, ModVersionValue) {
    const struct {
        const char* name;
        const char* installed;
        const char* sent;
    } cases[] = {
        {"plain", "1.4.2", "1.4.2"},
        {"blank, slash and other characters dropped", "1.2.3 beta/rc", "1.2.3betarc"},
        {"at most 16 characters", "12345678901234567890", "1234567890123456"},
        {"nothing installed", "", "none"},
        {"nothing allowed left", "/ ?", "none"},
        {"letters beyond ASCII dropped", "2.0-бета", "2.0-"},
    };
    // Each row's name is streamed into the failure message, so a failing row names itself.
    for (const auto& c : cases) EXPECT_EQ(ping_mod_version(c.installed), c.sent) << c.name;
}

// Letters of any script, digits and . _ - stay, and the cut counts characters. A name with nothing
// left after cleaning becomes "anon", so the sender is never empty.
TEST(LogUploadRules, SenderName) {
    const struct {
        const char* name;
        std::string who;
        std::string sent;
    } cases[] = {
        {"empty", "", "anon"},
        {"punctuation and blanks dropped, . _ - kept", "Big Boss! (v.2)_x-y", "BigBossv.2_x-y"},
        {"Cyrillic letters stay", "Иван Грозный", "ИванГрозный"},
        {"cut to 32 characters", std::string(40, 'k'), std::string(32, 'k')},
        {"cut counts letters, not bytes",
         [] {
             // Forty two-byte letters make 80 bytes, so a cut by bytes would leave 16 letters, not
             // the 32 expected.
             std::string s;
             for (int i = 0; i < 40; ++i) s += "ж";
             return s;
         }(),
         [] {
             std::string s;
             for (int i = 0; i < 32; ++i) s += "ж";
             return s;
         }()},
        {"only punctuation", "!!! ???", "anon"},
        {"a slash or an ampersand cannot reach the address", "a/b&c=d", "abcd"},
    };
    for (const auto& c : cases) EXPECT_EQ(clean_sender_name(c.who), c.sent) << c.name;
}

// A valid id is exactly 36 characters, lowercase only, with dashes allowed. An upper-case letter
// or an ampersand fails it, as does a length of 35.
TEST(FeedbackRules, FeedbackIdForm) {
    EXPECT_TRUE(is_valid_feedback_uid(std::string(36, 'a')));
    EXPECT_TRUE(is_valid_feedback_uid("0123abcd-0123-4567-89ab-0123456789ab"));
    EXPECT_FALSE(is_valid_feedback_uid(std::string(35, 'a')));
    EXPECT_FALSE(is_valid_feedback_uid(std::string(36, 'A')));
    EXPECT_FALSE(is_valid_feedback_uid("0123abcd-0123-4567-89ab-0123456789a&"));
}

class FeedbackIdentityTest : public ::testing::Test {
protected:
    // home_ is declared before env_, so it is built first and XDG_DATA_HOME points into it before
    // the App loads any settings.
    FeedbackIdentityTest() : env_("XDG_DATA_HOME", (home_ / "data").string()) {
        Endpoints e = Endpoints::built_in();
        e.api_hosts = {};
        app_ = std::make_unique<App>(e, Timings{});
    }
    // Reads the settings back from disk, so the checks see what was written and not only what the
    // App holds.
    Settings saved() const { return load_settings(); }

    test::TempDir home_;
    test::ScopedEnv env_;
    std::unique_ptr<App> app_;
};

// The first fb_info call makes the id, in its undashed form, and saves it. In the table, a stored
// value that fails the form is replaced by a fresh valid id, and that replacement is saved too.
TEST_F(FeedbackIdentityTest, AnIdIsMadeOnceAndKept) {
    const nlohmann::json info = fb_info(*app_);
    const std::string uid = info["uid"];
    EXPECT_TRUE(is_valid_feedback_uid(uid));
    EXPECT_EQ(uid.find('-'), std::string::npos);
    EXPECT_EQ(info["configured"], false);
    EXPECT_EQ(saved().fb_uid, uid);
    EXPECT_EQ(feedback_uid(*app_), uid);

    const struct {
        const char* name;
        std::string stored;
        bool kept;
    } cases[] = {
        {"36 hexadecimal digits", std::string(36, 'f'), true},
        {"the dashed form", "0123abcd-0123-4567-89ab-0123456789ab", true},
        {"15 bytes", std::string(15, 'a'), false},
        {"16 bytes of any kind", "abcdefghijklmnop", false},
        {"characters an address would take apart", "aaaaaaaa-aaaa-aaaa-aaaa-aaaaaaaa&x=1", false},
    };
    for (const auto& c : cases) {
        app_->user_settings.with([&](Settings& s) { s.fb_uid = c.stored; });
        const std::string now = feedback_uid(*app_);
        EXPECT_EQ(now == c.stored, c.kept) << c.name;
        EXPECT_TRUE(is_valid_feedback_uid(now)) << c.name;
        if (!c.kept) {
            EXPECT_EQ(saved().fb_uid, now) << c.name;
        }
    }
}

// Names are trimmed, then cut at 48 characters. The cut is trimmed again: 47 n and " tail" cut to
// 48 leaves a trailing blank that goes too. An input of only blanks is stored as an empty name.
TEST_F(FeedbackIdentityTest, NamesAreTrimmedAndCut) {
    const struct {
        const char* name;
        std::string given;
        std::string stored;
    } cases[] = {
        {"blanks around", "  Boss \t", "Boss"},
        {"60 Cyrillic letters keep 48",
         [] {
             std::string s;
             for (int i = 0; i < 60; ++i) s += "д";
             return s;
         }(),
         [] {
             std::string s;
             for (int i = 0; i < 48; ++i) s += "д";
             return s;
         }()},
        {"a blank left at the cut is trimmed too", std::string(47, 'n') + " tail",
         std::string(47, 'n')},
        {"empty", "   ", ""},
    };
    for (const auto& c : cases) {
        fb_set_name(*app_, c.given);
        EXPECT_EQ(app_->user_settings.copy().fb_name, c.stored) << c.name;
        EXPECT_EQ(saved().fb_name, c.stored) << c.name;
    }
}

// The count cap comes first. The size cap sums all pictures: half the limit plus one, and half
// again, is one byte over the total.
TEST_F(FeedbackIdentityTest, PicturesAreCappedWithAClearError) {
    auto too_many = feedback_post(
        *app_, "hi",
        std::vector<std::string>(kFeedbackMaxPictures + 1, "data:image/png;base64,AA=="));
    ASSERT_FALSE(too_many.ok());
    EXPECT_EQ(too_many.error().message, "too many pictures: at most 6 go with one message");
    auto too_big = feedback_post(*app_, "hi",
                                 {std::string(kFeedbackMaxPictureBytes / 2 + 1, 'a'),
                                  std::string(kFeedbackMaxPictureBytes / 2, 'a')});
    ASSERT_FALSE(too_big.ok());
    EXPECT_EQ(too_big.error().message,
              "the pictures are too big together: at most 48 MiB per message");
    // With no pictures the post succeeds, and its result parses as JSON with an empty images array
    // and an empty "tevra" field.
    auto fine = feedback_post(*app_, "hi", {});
    ASSERT_TRUE(fine.ok());
    const auto body = nlohmann::json::parse(*fine);
    EXPECT_EQ(body["images"], nlohmann::json::array());
    EXPECT_EQ(body["tevra"], "");
}

}  // namespace
}  // namespace tevra::app
