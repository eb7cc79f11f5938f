// The test game: a program built as "DOW2.exe", so the launcher counts its process as the game,
// that serves the game's three pipes (TevraRoomJoin, TevraMMFind, TevraLiveReplay) at their
// place on this system and plays the game side of every exchange from a script:
//
//   DOW2.exe --script FILE [--record FILE] [any game switches such as -modname Tevra]
//
// The script is one JSON object:
//   {"pipes": {BASE: {"greeting": OBJECT or null (none; default {"ev":"status","screen":"main"}),
//                     "before": [STEP...]   written before the greeting,
//                     "single": true        one client at a time, the others refused (busy),
//                     "after_ms": N         the pipe comes up N ms after the start,
//                     "on": {CMD: [STEP...]} what to do on a line whose "cmd" is CMD}},
//    "exit_after_ms": N}                    the game ends after N ms
// STEP: {"line": OBJECT, "echo": [KEY...]} writes the object with the named keys copied from the
//       command; {"text": TEXT, "repeat": N} writes raw bytes; {"hex": HEX, "repeat": N} writes
//       the bytes spelled in hexadecimal digits (any bytes, also ones that are not UTF-8);
//       {"sleep_ms": N}; {"close": true}. Within one step the keys act in this order: sleep_ms,
//       line, text, hex, close.
// Every line a client writes is appended to the record file as {"pipe": BASE, "got": LINE}.
// The third-party parts: nlohmann-json and the launcher's own platform sockets.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iostream>
#include <list>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/local_socket.h"

namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

std::mutex record_mutex;
std::string record_path;

void record(const std::string& base, const std::string& line) {
    if (record_path.empty()) return;
    std::lock_guard<std::mutex> g(record_mutex);
    std::ofstream out(record_path, std::ios::app);
    json got = json::parse(line, nullptr, false);
    out << json{{"pipe", base}, {"got", got.is_discarded() ? json(line) : got}}.dump() << "\n";
}

bool write_text(tevra::platform::LocalStream& s, const std::string& text) {
    return s.write_all(text, 5000ms);
}

// The bytes of a text of hexadecimal digits; a digit pair that is not hexadecimal ends it.
std::string from_hex(const std::string& hex) {
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        int hi = digit(hex[i]), lo = digit(hex[i + 1]);
        if (hi < 0 || lo < 0) break;
        out.push_back(static_cast<char>(hi * 16 + lo));
    }
    return out;
}

// Writes `text` `repeat` times, in pieces of about 64 KiB.
bool write_repeated(tevra::platform::LocalStream& s, const std::string& text, int repeat) {
    std::string chunk;
    for (int i = 0; i < repeat; ++i) {
        chunk += text;
        if (chunk.size() > 65536) {
            if (!write_text(s, chunk)) return false;
            chunk.clear();
        }
    }
    return chunk.empty() || write_text(s, chunk);
}

// Runs the steps; false when the connection is to be closed.
bool run_steps(tevra::platform::LocalStream& s, const json& steps, const json& command) {
    if (!steps.is_array()) return true;
    for (const auto& step : steps) {
        if (step.contains("sleep_ms"))
            std::this_thread::sleep_for(std::chrono::milliseconds(step["sleep_ms"].get<int>()));
        if (step.contains("line")) {
            json line = step["line"];
            for (const auto& key : step.value("echo", json::array())) {
                std::string k = key.get<std::string>();
                if (command.is_object() && command.contains(k)) line[k] = command[k];
            }
            if (!write_text(s, line.dump() + "\n")) return false;
        }
        int repeat = step.value("repeat", 1);
        if (step.contains("text") && !write_repeated(s, step["text"].get<std::string>(), repeat))
            return false;
        if (step.contains("hex") &&
            !write_repeated(s, from_hex(step["hex"].get<std::string>()), repeat))
            return false;
        if (step.value("close", false)) return false;
    }
    return true;
}

void serve_client(tevra::platform::LocalStream s, std::string base, json pipe,
                  const std::atomic<bool>& stop) {
    if (!run_steps(s, pipe.value("before", json::array()), nullptr)) return;
    json greeting =
        pipe.contains("greeting") ? pipe["greeting"] : json{{"ev", "status"}, {"screen", "main"}};
    if (!greeting.is_null() && !write_text(s, greeting.dump() + "\n")) return;
    std::string buffer;
    while (!stop.load()) {
        auto got = s.read_some(buffer, 16384, 200ms);
        if (got == tevra::platform::ReadOutcome::Closed) return;
        std::size_t lf;
        while ((lf = buffer.find('\n')) != std::string::npos) {
            std::string line = buffer.substr(0, lf);
            buffer.erase(0, lf + 1);
            record(base, line);
            json command = json::parse(line, nullptr, false);
            if (!command.is_object() || !command.contains("cmd") || !command["cmd"].is_string())
                continue;
            const json on = pipe.contains("on") ? pipe["on"] : json::object();
            std::string cmd = command["cmd"];
            if (on.contains(cmd) && !run_steps(s, on[cmd], command)) return;
        }
    }
}

void serve_pipe(std::string base, json pipe, const std::atomic<bool>& stop) {
    if (pipe.contains("after_ms"))
        std::this_thread::sleep_for(std::chrono::milliseconds(pipe["after_ms"].get<int>()));
    auto path = tevra::platform::game_pipe_path(base, static_cast<std::uint32_t>(::getpid()));
    if (!path) {
        std::cerr << "fake game: no runtime folder\n";
        return;
    }
    bool single = pipe.value("single", false);
    std::error_code ec;
    auto listener = tevra::platform::LocalListener::listen_at(*path, 16, ec);
    if (ec) {
        std::cerr << "fake game: cannot serve " << path->string() << ": " << ec.message() << "\n";
        return;
    }
    std::list<std::thread> clients;
    while (!stop.load()) {
        auto client = listener.accept(100ms, ec);
        if (!client.is_open()) continue;
        if (single) {
            // No free instance while this client is served: a second one is refused.
            listener.refuse_clients();
            serve_client(std::move(client), base, pipe, stop);
            listener = tevra::platform::LocalListener();  // removes the old socket first
            listener = tevra::platform::LocalListener::listen_at(*path, 16, ec);
            continue;
        }
        clients.emplace_back(serve_client, std::move(client), base, pipe, std::cref(stop));
    }
    for (auto& t : clients) t.join();
}

}  // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    std::string script_path;
    for (int i = 1; i + 1 < argc; ++i) {
        std::string a = argv[i];
        if (a == "--script") script_path = argv[i + 1];
        if (a == "--record") record_path = argv[i + 1];
    }
    json script = json::object();
    if (!script_path.empty()) {
        std::ifstream in(script_path);
        std::stringstream text;
        text << in.rdbuf();
        script = json::parse(text.str(), nullptr, false);
        if (script.is_discarded()) {
            std::cerr << "fake game: the script is not JSON\n";
            return 2;
        }
    }
    std::atomic<bool> stop{false};
    std::vector<std::thread> pipes;
    const json served =
        script.contains("pipes") && script["pipes"].is_object() ? script["pipes"] : json::object();
    for (const auto& [base, pipe] : served.items()) {
        pipes.emplace_back(serve_pipe, base, pipe, std::cref(stop));
    }
    // The game ends after its time, or as soon as the test that started it has gone (it is then
    // handed to another parent): a test ended by its time limit or a crash leaves no game behind
    // for the launchers of the tests after it to see.
    const pid_t parent = ::getppid();
    const auto end_at = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(script.value("exit_after_ms", 120000));
    while (std::chrono::steady_clock::now() < end_at && ::getppid() == parent) {
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            std::chrono::milliseconds(50), end_at - std::chrono::steady_clock::now()));
    }
    stop.store(true);
    for (auto& t : pipes) t.join();
    return 0;
}
