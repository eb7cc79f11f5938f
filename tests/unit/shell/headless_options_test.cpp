// The command line of tevra-headless: what each option sets, and the line printed for one it
// does not take.
#include <gtest/gtest.h>

#include "shell/http/http_shell.h"

namespace tevra::shell {
namespace {

TEST(HeadlessOptions, ReadsEachOption) {
    auto none = read_headless_options({});
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none->endpoints_file.has_value());
    EXPECT_EQ(none->host, "127.0.0.1");
    EXPECT_EQ(none->port, 0);
    EXPECT_FALSE(none->single_instance);

    // The brackets around an IPv6 host are stripped. Bare arguments are taken as links in their
    // order, and the scheme is matched case-insensitively.
    auto all = read_headless_options({"--endpoints", "e.json", "--listen", "[::1]:8080",
                                      "--single-instance", "tevra://join/7", "TEVRA://join/8"});
    ASSERT_TRUE(all.ok());
    EXPECT_EQ(all->endpoints_file, std::filesystem::path("e.json"));
    EXPECT_EQ(all->host, "::1");
    EXPECT_EQ(all->port, 8080);
    EXPECT_TRUE(all->single_instance);
    EXPECT_EQ(all->links, (std::vector<std::string>{"tevra://join/7", "TEVRA://join/8"}));

    // An address without a colon sets only the host and leaves the port at 0.
    auto no_port = read_headless_options({"--listen", "127.0.0.2"});
    ASSERT_TRUE(no_port.ok());
    EXPECT_EQ(no_port->host, "127.0.0.2");
    EXPECT_EQ(no_port->port, 0);
}

// An unknown option, an option missing its value and a bare scheme all answer the usage line. A
// port that is out of range, negative or not a number answers the address message, which quotes
// the text as given.
TEST(HeadlessOptions, RefusalsSayWhat) {
    const std::string usage =
        "usage: tevra-headless [--endpoints FILE.json] [--listen 127.0.0.1:PORT]";
    const struct {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"--verbose"}, usage},
        {{"--endpoints"}, usage},  // the value is missing
        {{"tevra://"}, usage},     // a link needs more than the scheme
        {{"--listen", "127.0.0.1:65536"}, "tevra-headless: bad --listen address 127.0.0.1:65536"},
        {{"--listen", "127.0.0.1:port"}, "tevra-headless: bad --listen address 127.0.0.1:port"},
        {{"--listen", "127.0.0.1:-1"}, "tevra-headless: bad --listen address 127.0.0.1:-1"},
    };
    for (const auto& c : cases) {
        auto read = read_headless_options(c.args);
        // The first argument labels each failing case.
        ASSERT_FALSE(read.ok()) << c.args.front();
        EXPECT_EQ(read.error().message, c.error) << c.args.front();
    }
}

}  // namespace
}  // namespace tevra::shell
