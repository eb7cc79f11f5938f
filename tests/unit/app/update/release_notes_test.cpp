/*
 * Runs a table of note texts through plain_release_notes, which turns release notes into a list of
 * bullet item texts with the markup taken out. Each case checks the whole resulting list.
 */
#include "app/update/release_notes.h"

#include <gtest/gtest.h>

namespace tevra::app {
namespace {

// One case: name becomes the test-name suffix, notes is the input and items is the exact list
// expected back.
struct NotesCase {
    const char* name;
    std::string notes;
    std::vector<std::string> items;
};

class PlainReleaseNotesTest : public ::testing::TestWithParam<NotesCase> {};

TEST_P(PlainReleaseNotesTest, KeepsTheBulletItemsAsPlainText) {
    EXPECT_EQ(plain_release_notes(GetParam().notes), GetParam().items);
}

// The cases pin down several rules. Link syntax keeps only its text, and backtick and star markers
// are dropped. A line indented with spaces joins the item above it with one space, while a tab, a
// blank line or an unindented line ends the item. A bracket pairs with the next "](", so "- [x]
// and [y](z) end" gives "x] and [y end". "-x", a lone "-" and "- " are not bullets. CRLF line
// endings and Unicode spaces around an item are trimmed.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlainReleaseNotesTest,
    ::testing::Values(
        NotesCase{"heading_paragraph_link_code_continuation_bold",
                  "## What's new\nA paragraph about the release.\n"
                  "- Fixed [crash](https://example.org/i/1) in `lobby`\n  when joining\n"
                  "* **New** maps\n",
                  {"Fixed crash in lobby when joining", "New maps"}},
        NotesCase{"empty", "", {}}, NotesCase{"no_bullets", "# Title\nText\n  indented\n", {}},
        NotesCase{"bracket_without_link_kept", "- see [note and (more)", {"see [note and (more)"}},
        NotesCase{"link_then_lone_bracket", "- [a](b) then [c", {"a then [c"}},
        NotesCase{"link_without_closing_parenthesis", "- [a](b and on", {"[a](b and on"}},
        NotesCase{"bracket_pairs_with_later_link", "- [x] and [y](z) end", {"x] and [y end"}},
        NotesCase{"two_links", "- [a](1)[b](2) c", {"ab c"}},
        NotesCase{"indented_after_empty_line_dropped", "- one\n\n  two\n- three", {"one", "three"}},
        NotesCase{"tab_does_not_continue", "- one\n\ttwo\n  three", {"one"}},
        NotesCase{"continuation_ends_at_unindented_line", "- one\ntext\n  more", {"one"}},
        NotesCase{"several_continuations", "- one\n  two\n   three", {"one two three"}},
        NotesCase{"crlf_lines", "- one\r\n  two\r\n* three\r\n", {"one two", "three"}},
        NotesCase{"indented_bullet_is_a_bullet", "- one\n  - sub", {"one", "sub"}},
        NotesCase{"dash_needs_a_space_and_text", "-x\n-\n- \n*y", {}},
        NotesCase{"double_space_after_dash_kept", "-  wide", {" wide"}},
        NotesCase{"triple_stars", "- ***big*** and `a` `b`", {"*big* and a b"}},
        NotesCase{"unicode_space_trimmed", "\xC2\xA0- item\xE3\x80\x80", {"item"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tevra::app
