// Build-time tool: compresses the files of the user interface with Brotli into a C++ table, and
// computes the script hashes that the pages' content security policy names.
//
//   tevra_embed_assets --ui DIR --list FILE [--scripts FILE] --out FILE.cpp
//
// The list names one path below DIR per line; blank lines and lines starting with "#" are skipped.
// The scripts file (ui/src/scripts.list) says which listed scripts are joined from sources: a line
// ending in ":" names a listed script, the lines below it are paths relative to the scripts file's
// folder, joined byte for byte in that order. Every source must end with a line end, so that no two
// sources share a line. A script hash is "'sha256-" + base64(SHA-256 of the served file with its
// line ends made LF) + "'", taken over the joined bytes.
#include <openssl/evp.h>

#include <brotli/encode.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct File {
    std::string key;
    std::string plain;
    std::string packed;
};

[[noreturn]] void fail(const std::string& text) {
    std::cerr << "embed_assets: " << text << "\n";
    std::exit(1);
}

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) fail("cannot read " + p.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string compress(const std::string& plain) {
    std::size_t size = BrotliEncoderMaxCompressedSize(plain.size());
    if (size == 0) size = plain.size() + 1024;
    std::string out(size, '\0');
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                               plain.size(), reinterpret_cast<const uint8_t*>(plain.data()), &size,
                               reinterpret_cast<uint8_t*>(out.data()))) {
        fail("Brotli compression failed");
    }
    out.resize(size);
    return out;
}

std::string lf_only(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string sha256_source(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    std::string normal = lf_only(text);
    if (!EVP_Digest(normal.data(), normal.size(), digest, &len, EVP_sha256(), nullptr)) {
        fail("SHA-256 failed");
    }
    unsigned char b64[64];
    int n = EVP_EncodeBlock(b64, digest, static_cast<int>(len));
    return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n)) +
           "'";
}

bool ends_with(const std::string& s, std::string_view tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The bodies of the inline scripts of an HTML page: <script> elements without a src attribute.
std::vector<std::string> inline_scripts(const std::string& html) {
    std::vector<std::string> out;
    std::string low = lower(html);
    std::size_t pos = 0;
    while ((pos = low.find("<script", pos)) != std::string::npos) {
        std::size_t tag_end = low.find('>', pos);
        if (tag_end == std::string::npos) break;
        std::string tag = low.substr(pos, tag_end - pos);
        std::size_t close = low.find("</script", tag_end);
        if (close == std::string::npos) break;
        bool has_src = tag.find(" src") != std::string::npos ||
                       tag.find("\tsrc") != std::string::npos ||
                       tag.find("\nsrc") != std::string::npos;
        if (!has_src) out.push_back(html.substr(tag_end + 1, close - tag_end - 1));
        pos = close;
    }
    return out;
}

// A list's meaningful lines: trailing blanks cut, blank lines and "#" comments skipped, leading
// blanks cut.
std::vector<std::string> list_lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
            line.pop_back();
        std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        out.push_back(line.substr(start));
    }
    return out;
}

void check_relative(const std::string& path, const std::string& where) {
    if (path.empty() || path.find("..") != std::string::npos || path.front() == '/') {
        fail("bad path in " + where + ": " + path);
    }
}

// The scripts file: served name -> its sources, in order.
std::map<std::string, std::vector<std::string>> read_scripts(const std::filesystem::path& file) {
    std::map<std::string, std::vector<std::string>> out;
    std::vector<std::string>* current = nullptr;
    std::set<std::string> seen;  // each source is joined into one script, once
    for (const auto& line : list_lines(read_file(file))) {
        if (line.back() == ':') {
            std::string name = line.substr(0, line.size() - 1);
            check_relative(name, file.string());
            if (out.count(name)) fail(file.string() + " names " + name + " twice");
            current = &out[name];
            continue;
        }
        if (!current) fail(file.string() + ": a source before the first script name: " + line);
        check_relative(line, file.string());
        if (!seen.insert(line).second) fail(file.string() + ": " + line + " is joined twice");
        current->push_back(line);
    }
    for (const auto& [name, sources] : out) {
        if (sources.empty()) fail(file.string() + ": " + name + " has no sources");
    }
    return out;
}

std::string join_sources(const std::filesystem::path& dir,
                         const std::vector<std::string>& sources) {
    std::string out;
    for (const auto& rel : sources) {
        std::string text = read_file(dir / rel);
        if (text.empty() || (text.back() != '\n' && text.back() != '\r')) {
            fail((dir / rel).string() + " does not end with a line end");
        }
        out += text;
    }
    return out;
}

std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path ui, list, scripts, out;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string opt = argv[i];
        if (opt == "--ui")
            ui = argv[i + 1];
        else if (opt == "--list")
            list = argv[i + 1];
        else if (opt == "--scripts")
            scripts = argv[i + 1];
        else if (opt == "--out")
            out = argv[i + 1];
        else
            fail("unknown option " + opt);
    }
    if (ui.empty() || list.empty() || out.empty())
        fail("usage: --ui DIR --list FILE --out FILE.cpp");

    std::map<std::string, std::vector<std::string>> joined;
    if (!scripts.empty()) joined = read_scripts(scripts);

    std::vector<File> files;
    for (const auto& line : list_lines(read_file(list))) {
        check_relative(line, "list");
        File f;
        f.key = "/" + line;
        auto sources = joined.find(line);
        if (sources != joined.end()) {
            f.plain = join_sources(scripts.parent_path(), sources->second);
            joined.erase(sources);
        } else {
            f.plain = read_file(ui / line);
        }
        f.packed = compress(f.plain);
        files.push_back(std::move(f));
    }
    if (!joined.empty())
        fail(scripts.string() + " names " + joined.begin()->first + ", which the list does not");
    std::sort(files.begin(), files.end(),
              [](const File& a, const File& b) { return a.key < b.key; });
    for (std::size_t i = 1; i < files.size(); ++i) {
        if (files[i].key == files[i - 1].key) fail("listed twice: " + files[i].key);
    }

    std::vector<std::string> script_hashes;
    std::map<std::string, std::vector<std::string>> page_hashes;
    for (const File& f : files) {
        if (ends_with(f.key, ".js")) script_hashes.push_back(sha256_source(f.plain));
        if (ends_with(f.key, ".html")) {
            auto& hashes = page_hashes[f.key];
            for (const auto& body : inline_scripts(f.plain)) hashes.push_back(sha256_source(body));
            std::sort(hashes.begin(), hashes.end());
        }
    }
    std::sort(script_hashes.begin(), script_hashes.end());

    std::ostringstream c;
    c << "// Generated by tools/embed_assets from ui/assets.txt. Do not edit.\n"
      << "#include \"assets/assets.h\"\n\nnamespace tevra::assets {\nnamespace {\n\n"
      << "using namespace std::string_view_literals;\n\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
        c << "// " << files[i].key << "\nconst unsigned char data" << i << "[] = {";
        const std::string& p = files[i].packed;
        for (std::size_t j = 0; j < p.size(); ++j) {
            if (j % 24 == 0) c << "\n";
            c << static_cast<unsigned>(static_cast<unsigned char>(p[j])) << ",";
        }
        c << "\n};\n";
    }
    c << "\nconst Entry kEntries[] = {\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
        c << "    {" << quoted(files[i].key) << "sv, data" << i << ", sizeof(data" << i << "), "
          << files[i].plain.size() << "},\n";
    }
    c << "};\n\nconst std::string_view kScriptHashes[] = {\n";
    for (const auto& h : script_hashes) c << "    " << quoted(h) << "sv,\n";
    c << "    \"\"sv,  // end marker, not a hash\n};\n\n";
    int page = 0;
    for (const auto& [key, hashes] : page_hashes) {
        c << "const std::string_view kPage" << page++ << "[] = {\n";
        for (const auto& h : hashes) c << "    " << quoted(h) << "sv,\n";
        c << "    \"\"sv,\n};\n";
    }
    c << "\nconst PageScriptHashes kPages[] = {\n";
    page = 0;
    for (const auto& [key, hashes] : page_hashes) {
        c << "    {" << quoted(key) << "sv, std::span<const std::string_view>(kPage" << page++
          << ", " << hashes.size() << ")},\n";
    }
    c << "    {\"\"sv, {}},\n};\n\n}  // namespace\n\n"
      << "std::span<const Entry> entries() { return kEntries; }\n"
      << "std::span<const std::string_view> script_hashes() {\n"
      << "    return std::span<const std::string_view>(kScriptHashes, " << script_hashes.size()
      << ");\n}\n"
      << "std::span<const PageScriptHashes> page_script_hashes() {\n"
      << "    return std::span<const PageScriptHashes>(kPages, " << page_hashes.size()
      << ");\n}\n\n"
      << "}  // namespace tevra::assets\n";

    // Write beside, then rename: a failed run never leaves half a table behind.
    std::filesystem::path tmp = out;
    tmp += ".tmp";
    {
        std::ofstream o(tmp, std::ios::binary | std::ios::trunc);
        o << c.str();
        if (!o) fail("cannot write " + tmp.string());
    }
    std::error_code ec;
    std::filesystem::rename(tmp, out, ec);
    if (ec) fail("cannot write " + out.string() + ": " + ec.message());
    return 0;
}
