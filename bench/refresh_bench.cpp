// Times the configuration refresh (`refresh`, as the page's command runs it on a worker) over a
// game folder whose patch record lists many files, against `curl` fetching the same two files
// (launcher.json and its signature) from the same nginx on loopback in the same run. The version's
// manifest is in the game folder's cache, so the refresh downloads only those two files; each
// run uses a fresh App, so its status report is a first one (the record is read). Then the same
// without a record. With the path of a built `tevra-headless` as a third argument, the same
// through the bridge as the page calls it: a fresh program for each run, its first `refresh` and
// (in another program) its first `get_status` over HTTP, each next to the same call without a
// record. Usage: refresh_bench [files=20000] [runs=5] [tevra-headless]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/runtime/app.h"
#include "app/servers/refresh.h"
#include "bench/bench_support.h"
#include "core/signing/signature.h"
#include "core/update/manifest.h"
#include "core/update/state.h"
#include "tests/support/headless_process.h"
#include "tests/support/nginx_server.h"
#include "tools/publisher/publisher.h"

namespace {

namespace fs = std::filesystem;
using namespace tevra;
using namespace bench;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t files = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 20000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    Workdir w;
    setenv("HOME", (w.path / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (w.path / "data").c_str(), 1);
    const fs::path game = w.path / "game";
    fs::create_directories(game);
    std::ofstream(game / "DOW2.exe") << "exe";

    for (std::size_t i = 0; i < files; ++i) {
        fs::path p = w.path / "src" / ("Data/folder" + std::to_string(i % 97)) /
                     ("file" + std::to_string(i) + ".sga");
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << "content " << i;
    }
    auto key = tools::SigningKey::generate();
    auto manifest = must(
        tools::publish_version(w.path / "src", "2.0", w.path / "mirror", key.signer()), "publish");
    fs::remove_all(w.path / "src");
    std::string config =
        R"({"schema": 1, "channels": [{"id": "main", "version": "2.0", "default": true}]})";
    if (!tools::publish_launcher_json(config, w.path / "mirror", key.signer()))
        die("publish launcher.json");

    core::State record{"2.0", "main", {}};
    for (const auto& f : manifest.files) {
        record.files.push_back({f.path, f.size, 1700000000000000000ULL, core::sha_hex(f.sha)});
    }
    if (!core::write_state(core::patch_target(game), record)) die("record");

    tevra::test::NginxServer nginx(w.path / "mirror", w.path / "nginx");
    {
        core::MirrorSet set = core::mirror_set_new({nginx.base()});
        must(core::load_manifest(game, set, "2.0", key.public_key_text()),
             "manifest into the game folder's cache");
    }
    app::Endpoints endpoints = app::Endpoints::built_in();
    endpoints.mirrors = {nginx.base()};
    endpoints.config_public_key = key.public_key_text();

    auto time_refresh = [&] {
        app::App app(endpoints, app::Timings{});
        app.user_settings.lock()->game_dir = game;
        auto t = Clock::now();
        auto status = app::refresh(app);
        double took = since(t);
        if (!app.last_error.copy().empty()) die("refresh failed: " + app.last_error.copy());
        if (status.is_null()) die("no status");
        return took;
    };
    const std::vector<std::string> curl = {"curl",
                                           "-s",
                                           "--fail",
                                           nginx.base() + "launcher.json",
                                           "-o",
                                           (w.path / "c1").string(),
                                           nginx.base() + "launcher.json.sig",
                                           "-o",
                                           (w.path / "c2").string()};
    auto time_curl = [&] {
        auto t = Clock::now();
        if (run_command(curl) != 0) die("curl failed");
        return since(t);
    };

    (void)time_refresh();  // warms the page cache and the connection setup of both
    (void)time_curl();
    std::vector<double> ours, theirs, bare;
    for (int i = 0; i < runs; ++i) {
        theirs.push_back(time_curl());
        ours.push_back(time_refresh());
    }
    // Through the bridge: each call is the first of a program started for it, with this game
    // folder saved in its settings. The programs share one home, as a player's starts do, so the
    // cached launcher.json and the settings a start loads are those the run before left.
    const char* headless = argc > 3 ? argv[3] : nullptr;
    const fs::path home = w.path / "bridge-home";
    fs::create_directories(home / "data" / "TevraLauncher");
    std::ofstream(home / "data" / "TevraLauncher" / "settings.json")
        << nlohmann::json{{"game_dir", game.string()}}.dump();
    auto time_first_call = [&](const std::string& cmd) {
        nlohmann::json endpoints = tevra::test::closed_endpoints({}, 1.0);
        endpoints["mirrors"] = {nginx.base()};
        endpoints["config_public_key"] = key.public_key_text();
        tevra::test::HeadlessProcess program(headless, home, endpoints);
        auto t = Clock::now();
        nlohmann::json answer = program.invoke(cmd);
        double took = since(t);
        if (answer.value("ok", false) != true) die(cmd + " failed: " + answer.dump());
        if (cmd == "refresh" && !answer["value"].value("last_error", "").empty()) {
            die("refresh failed: " + answer["value"]["last_error"].get<std::string>());
        }
        return took;
    };
    std::vector<double> bridge_refresh, bridge_status, bridge_curl;
    if (headless) {
        (void)time_first_call("refresh");
        for (int i = 0; i < runs; ++i) {
            bridge_curl.push_back(time_curl());
            bridge_refresh.push_back(time_first_call("refresh"));
            bridge_status.push_back(time_first_call("get_status"));
        }
    }

    core::remove_state(core::patch_target(game));
    for (int i = 0; i < runs; ++i) bare.push_back(time_refresh());
    const double o = median(ours) * 1000, c = median(theirs) * 1000, b = median(bare) * 1000;
    std::printf(
        "first refresh, %zu recorded files: %.1f ms; curl of launcher.json + .sig: %.1f ms; "
        "ratio %.2f (goal <= 2.00); without a record: %.1f ms (medians of %d)\n",
        files, o, c, o / c, b, runs);
    if (headless) {
        std::vector<double> bare_refresh, bare_status;
        for (int i = 0; i < runs; ++i) {
            bare_refresh.push_back(time_first_call("refresh"));
            bare_status.push_back(time_first_call("get_status"));
        }
        const double r = median(bridge_refresh) * 1000, rc = median(bridge_curl) * 1000;
        const double st = median(bridge_status) * 1000, sb = median(bare_status) * 1000;
        std::printf(
            "through tevra-headless, first call of a fresh program (medians of %d):\n"
            "  refresh %.1f ms; curl %.1f ms; ratio %.2f (goal <= 2.00); without a record %.1f "
            "ms\n"
            "  get_status %.1f ms; without a record %.1f ms; ratio %.2f (goal <= 3.00)\n",
            runs, r, rc, r / rc, median(bare_refresh) * 1000, st, sb, st / sb);
    }
    return 0;
}
