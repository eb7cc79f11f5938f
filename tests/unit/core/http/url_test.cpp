// The one URL reader: origins (a redirect's target read against the answering address), where
// the sign-in token may travel, what a failure text shows of an address, percent-encoding.
#include <gtest/gtest.h>

#include "core/http/url.h"

namespace tevra::core {
namespace {

TEST(HttpUrlOrigin, NamesSchemeHostAndPort) {
    EXPECT_EQ(http_url_origin("HTTPS://Example.ORG/a?b"), "https://example.org:443");
    EXPECT_EQ(http_url_origin("http://127.0.0.1:8080/x"), "http://127.0.0.1:8080");
    EXPECT_EQ(http_url_origin("ftp://example.org/"), std::nullopt);
    EXPECT_EQ(http_url_origin("not a url"), std::nullopt);
    // A redirect's target is read against the address that answered.
    EXPECT_EQ(http_url_origin("/next?x", "http://Host:81/a/b"), "http://host:81");
    EXPECT_EQ(http_url_origin("https://other/", "http://host:81/a"), "https://other:443");
    EXPECT_EQ(http_url_origin("/next", "not a url"), std::nullopt);
}

TEST(Url, WhereTheTokenMayGoWhatAFailureShowsAndEncoding) {
    struct Row {
        const char* url;
        bool allowed;
    } rows[] = {
        {"https://ladder.example/ladder/api/c/me", true},
        {"http://127.0.0.1:8080/x", true},
        {"http://127.9.3.1/x", true},
        {"http://localhost:1/x", true},
        {"http://[::1]:9/x", true},
        {"http://ladder.example/x", false},
        {"http://127.0.0.1.example/x", false},
        {"ftp://127.0.0.1/x", false},
        {"not a url", false},
    };
    for (const auto& r : rows) EXPECT_EQ(token_may_go_to(r.url), r.allowed) << r.url;
    EXPECT_EQ(url_without_query("https://h/ladder/api/c/claim?nonce=abc"),
              "https://h/ladder/api/c/claim");
    EXPECT_EQ(percent_encode("a b&c=d/é"), "a%20b%26c%3Dd%2F%C3%A9");
    EXPECT_EQ(percent_encode("a b&c=d/é~"), "a%20b%26c%3Dd%2F%C3%A9~");
}

}  // namespace
}  // namespace tevra::core
