/*
 * Checks the embedded page against the ui/ sources under TEVRA_SOURCE_DIR. Joined scripts are
 * rebuilt from ui/src/scripts.list, and each served file is compared byte for byte. The tests also
 * cover path routing and content types, the origin and policy headers, the embedding of every file
 * in assets.txt, the script hashes in the policy, that each .js source is joined exactly once, and
 * that the window background matches the page's --ink colour.
 */
#include "app/runtime/assets.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "app/runtime/app_context.h"
#include "assets/assets.h"

namespace tevra::app {
namespace {

// Every answer must carry this origin in Access-Control-Allow-Origin.
const std::string kOrigin = "tevra-ui://app";

std::string source_file(const std::string& rel) {
    // Read as binary so CR bytes survive for the hash test.
    std::ifstream in(std::string(TEVRA_SOURCE_DIR) + "/ui/" + rel, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Drops trailing CR and spaces and leading spaces, then skips blank and '#' lines. For example, "
// src/a.js \r" becomes "src/a.js", and a line of only spaces is dropped.
std::vector<std::string> list_lines(const std::string& text) {
    std::istringstream lines(text);
    std::vector<std::string> out;
    for (std::string line; std::getline(lines, line);) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        std::size_t start = line.find_first_not_of(' ');
        if (start != std::string::npos && line[start] != '#') out.push_back(line.substr(start));
    }
    return out;
}

// ui/src/scripts.list: each served script and the sources joined into it, in order.
std::map<std::string, std::vector<std::string>> joined_scripts() {
    std::map<std::string, std::vector<std::string>> out;
    std::vector<std::string>* current = nullptr;
    for (const auto& line : list_lines(source_file("src/scripts.list"))) {
        // line.back() is safe because list_lines never returns an empty line. A trailing ':'
        // starts a new script, and lines before the first such header are ignored because current
        // is still null.
        if (line.back() == ':')
            current = &out[line.substr(0, line.size() - 1)];
        else if (current)
            current->push_back(line);
    }
    return out;
}

// A served file's bytes: a joined script is its sources one after the other.
std::string ui_file(const std::string& rel) {
    auto joined = joined_scripts();
    auto it = joined.find(rel);
    if (it == joined.end()) return source_file(rel);
    std::string out;
    for (const auto& src : it->second) out += source_file("src/" + src);
    return out;
}

std::vector<std::string> listed_files() { return list_lines(source_file("assets.txt")); }

std::string header(const AssetResponse& r, const std::string& name) {
    for (const auto& [k, v] : r.headers) {
        if (k == name) return v;
    }
    return "<none>";
}

struct RequestCase {
    const char* path;
    const char* served_file;  // the ui/ file whose bytes come back
    const char* type;
    bool policy;
};

// Query and fragment are stripped and percent escapes decoded, and "/index" maps to index.html.
// Any path not in the table, including one with "..", falls back to the entry page. Only
// entry-page answers carry the policy header.
TEST(AssetServing, RequestsAndWhatAnswersThem) {
    const std::vector<RequestCase> cases = {
        {"/", "index.html", "text/html; charset=utf-8", true},
        {"", "index.html", "text/html; charset=utf-8", true},
        {"/index.html?x=1#top", "index.html", "text/html; charset=utf-8", true},
        {"/index", "index.html", "text/html; charset=utf-8", true},
        {"/app.js", "app.js", "text/javascript; charset=utf-8", false},
        {"/app%2Ejs", "app.js", "text/javascript; charset=utf-8", false},
        {"/style.css", "style.css", "text/css; charset=utf-8", false},
        {"/fonts/cinzel-700.woff2", "fonts/cinzel-700.woff2", "font/woff2", false},
        {"/icons/races/orks.svg", "icons/races/orks.svg", "image/svg+xml", false},
        // Anything not in the table is the entry page, never an error.
        {"/missing.js", "index.html", "text/html; charset=utf-8", true},
        {"/favicon.ico", "index.html", "text/html; charset=utf-8", true},
        {"/icons/", "index.html", "text/html; charset=utf-8", true},
        {"/../index.html", "index.html", "text/html; charset=utf-8", true},
    };
    for (const auto& c : cases) {
        AssetResponse r = serve_asset(c.path, kOrigin);
        EXPECT_EQ(r.status, 200) << c.path;
        EXPECT_EQ(r.content_type, c.type) << c.path;
        EXPECT_TRUE(r.body == ui_file(c.served_file))
            << c.path << " should serve " << c.served_file;
        EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), kOrigin) << c.path;
        if (c.policy) {
            EXPECT_EQ(header(r, "Content-Security-Policy"), page_policy("/index.html")) << c.path;
        } else {
            EXPECT_EQ(header(r, "Content-Security-Policy"), "<none>") << c.path;
        }
    }
}

TEST(AssetServing, EveryListedFileIsEmbeddedWhole) {
    auto files = listed_files();
    // Equal counts mean nothing is embedded beyond the list. Lookups need the leading slash, and
    // assets.txt itself is not served.
    ASSERT_EQ(assets::entries().size(), files.size());
    for (const auto& f : files) {
        auto bytes = lookup_asset("/" + f);
        ASSERT_TRUE(bytes.has_value()) << f;
        EXPECT_TRUE(*bytes == ui_file(f)) << f;
    }
    EXPECT_FALSE(lookup_asset("/assets.txt").has_value());
    EXPECT_FALSE(lookup_asset("index.html").has_value());
}

// The hashes recomputed from the sources: LF line ends, SHA-256, base64, sorted.
TEST(AssetServing, ScriptHashesMatchTheSources) {
    std::vector<std::string> expected;
    for (const auto& f : listed_files()) {
        // Only .js files are hashed.
        if (f.size() < 3 || f.substr(f.size() - 3) != ".js") continue;
        std::string text = ui_file(f), lf;
        // A lone CR and a CRLF pair each become one LF before hashing.
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\r') {
                lf += '\n';
                if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            } else {
                lf += text[i];
            }
        }
        unsigned char digest[32];
        unsigned int len = 0;
        ASSERT_TRUE(EVP_Digest(lf.data(), lf.size(), digest, &len, EVP_sha256(), nullptr));
        // 32 digest bytes encode to 44 base64 characters plus the terminating NUL that
        // EVP_EncodeBlock writes; n excludes that NUL.
        unsigned char b64[64];
        int n = EVP_EncodeBlock(b64, digest, 32);
        expected.push_back("'sha256-" +
                           std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n)) +
                           "'");
    }
    // Sorted to match the embedded list.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected.size(), 5u) << "the page has five scripts";
    std::vector<std::string> embedded(assets::script_hashes().begin(),
                                      assets::script_hashes().end());
    EXPECT_EQ(embedded, expected);

    std::string policy = page_policy("/index.html");
    std::string script_src = "script-src 'self'";
    for (const auto& h : expected) script_src += " " + h;
    // The policy is the base policy, then "; script-src 'self'" followed by each hash.
    EXPECT_EQ(policy, std::string(kContentSecurityPolicy) + "; " + script_src);
    // 'unsafe-inline' must not appear anywhere after script-src begins.
    EXPECT_EQ(policy.find("unsafe-inline", policy.find("script-src")), std::string::npos);
}

// A source left out of ui/src/scripts.list would silently be missing from the page. The only
// other scripts there are the bridge objects the shells build in (shell/CMakeLists.txt).
TEST(AssetServing, EverySourceIsJoinedIntoOneScriptOnce) {
    const auto listed = listed_files();
    // A multiset, so a source joined twice shows up as a mismatch.
    std::multiset<std::string> joined;
    for (const auto& [script, sources] : joined_scripts()) {
        EXPECT_NE(std::find(listed.begin(), listed.end(), script), listed.end())
            << script << " is joined but not listed";
        for (const auto& src : sources) joined.insert(src);
    }
    // The bridge files are on disk but never joined, so they are added here to balance the
    // comparison.
    for (const char* bridge : {"bridge/desktop.js", "bridge/headless.js"}) joined.insert(bridge);
    std::multiset<std::string> on_disk;
    const std::filesystem::path src_dir = std::string(TEVRA_SOURCE_DIR) + "/ui/src";
    for (const auto& e : std::filesystem::recursive_directory_iterator(src_dir)) {
        if (e.is_regular_file() && e.path().extension() == ".js") {
            // generic_string gives forward slashes, matching the entries in the list.
            on_disk.insert(std::filesystem::relative(e.path(), src_dir).generic_string());
        }
    }
    EXPECT_EQ(joined, on_disk);
}

// The window is painted in this colour until the page draws: another colour than the page's
// own background would flash at every start.
TEST(AssetServing, WindowBackgroundIsThePagesBackground) {
    const std::string css = source_file("style.css");
    // Captures the six-digit hex value given to --ink.
    const std::regex ink(R"(--ink:\s*(#[0-9a-fA-F]{6})\s*;)");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(css, m, ink)) << "no --ink colour in style.css";
    EXPECT_EQ(WindowConfig{}.background, m[1].str());
    // The body must also be painted with that variable, not just define it.
    EXPECT_NE(css.find("background: var(--ink)"), std::string::npos)
        << "the page's body is no longer drawn in --ink";
}

}  // namespace
}  // namespace tevra::app
