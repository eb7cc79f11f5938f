/*
 * Assembles and sends the log upload. `make_log_request` copies the game folder, patch state,
 * feedback id and settings from the app, and `log_places` fixes where to look.
 * `collect_and_send_logs` builds the header and file sections, posts them to the first API host
 * that answers, then posts a short line to the feedback thread on that host. Only while the game
 * is not running does it empty the collected add-on logs and delete sent dumps. It then rewrites
 * `log_sent.json` from this upload's records alone, so the next upload continues where this one
 * ended.
 */
#include "app/community/log_upload.h"

#include "app/community/community_client.h"
#include "app/community/feedback.h"
#include "app/game/game.h"
#include "app/runtime/app.h"
#include "app/runtime/data_folder.h"
#include "app/runtime/version.h"
#include "app/servers/host_lists.h"
#include "app/servers/reach.h"
#include "base/json_read.h"
#include "base/unicode_text.h"
#include "base/utf8.h"
#include "core/addons/components.h"
#include "core/game/game_mode.h"
#include "core/http/text_answer.h"
#include "core/update/state.h"
#include "platform/char_class.h"
#include "platform/files.h"
#include "platform/no_follow_files.h"
#include "platform/user_dirs.h"

namespace tevra::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The code points of valid UTF-8 text, each with its bytes.
std::vector<std::pair<char32_t, std::string_view>> code_points(std::string_view text) {
    // Needs valid UTF-8: each step advances by the length the decoder reports.
    std::vector<std::pair<char32_t, std::string_view>> out;
    for (std::size_t i = 0; i < text.size();) {
        const base::Utf8Char c = base::decode_utf8(text, i);
        out.emplace_back(c.cp, text.substr(i, c.length));
        i += c.length;
    }
    return out;
}

// Reads at most 1 MiB; any line starting with "InjectedFiles=" is split at commas, and each item
// is trimmed and case-folded, so " A.dll ,b.dll" matches an inject name "a.dll".
bool injected_in_launchconfig(const fs::path& game, const std::string& inject) {
    auto text = platform::read_regular_file(game / "Tevra.launchconfig", 1u << 20);
    if (!text || !base::is_valid_utf8(*text)) return false;
    const std::string wanted = base::ascii_lower(inject);
    std::size_t start = 0;
    // `<=` lets the text after the last newline be examined too; after it `start` becomes size + 1
    // and the loop ends.
    while (start <= text->size()) {
        std::size_t end = text->find('\n', start);
        if (end == std::string::npos) end = text->size();
        std::string_view line(text->data() + start, end - start);
        start = end + 1;
        if (!line.starts_with("InjectedFiles=")) continue;
        line.remove_prefix(14);
        while (true) {
            const auto comma = line.find(',');
            if (base::ascii_lower(base::trim_unicode_space(line.substr(0, comma))) == wanted)
                return true;
            if (comma == std::string_view::npos) break;
            line.remove_prefix(comma + 1);
        }
    }
    return false;
}

// The reference is "?" when the log service's answer gave no id.
std::string feedback_message(bool with_connection_test, const std::string& reference,
                             std::uint32_t sections) {
    const std::string what = reference + " (" + std::to_string(sections) + " files)";
    if (with_connection_test) {
        return "📶 Отправил проверку связи и логи · sent the connection test and logs: " + what +
               ". Ответ придёт сюда · the answer comes here.";
    }
    return "📋 Отправил логи · sent logs: " + what + ". Ответ придёт сюда · the answer comes here.";
}

}  // namespace

// Keeps only letters, digits, '.', '_' and '-', up to 32 code points, dropping everything else:
// "Jo hn!" becomes "John", and a name with none of these becomes "anon".
std::string clean_sender_name(std::string_view who) {
    const std::string valid = base::to_valid_utf8(who);
    std::string out;
    std::size_t kept = 0;
    for (const auto& [cp, bytes] : code_points(valid)) {
        if (kept == 32) break;
        if (platform::is_unicode_letter_or_digit(cp) || cp == '.' || cp == '_' || cp == '-') {
            out += bytes;
            ++kept;
        }
    }
    return out.empty() ? "anon" : out;
}

// One line per component of the launcher config, then a final "game:" line; without a game folder
// each component line gives only its latest version.
std::vector<std::string> install_summary(const std::optional<core::LauncherConfig>& config,
                                         const Settings& settings,
                                         const std::optional<fs::path>& game_dir) {
    std::vector<std::string> lines;
    if (config) {
        for (const core::Component& c : config->components) {
            if (!game_dir) {
                lines.push_back(c.id + ": " + c.version);
                continue;
            }
            const fs::path& game = *game_dir;
            auto choice = settings.components.find(c.id);
            // A choice in the settings wins over the component's default.
            const bool on = choice != settings.components.end() ? choice->second : c.default_;
            std::string installed = core::read_state(core::component_target(game, c.id)).version;
            if (installed.empty()) installed = "-";
            std::string line = c.id + ": " + (on ? "ON" : "off") + " (latest " + c.version +
                               ", installed " + installed;
            if (!c.inject.empty()) {
                auto dll = platform::entry_no_follow(game / "Tevra_DLLs" / c.inject);
                if (dll && dll->kind == platform::EntryKind::Regular) line += ", dll";
                if (injected_in_launchconfig(game, c.inject)) line += ", injected";
            }
            const std::string vanilla =
                core::read_state(core::vanilla_component_target(game, c.id)).version;
            if (!vanilla.empty()) line += ", vanilla copy " + vanilla;
            // Files of the component that were placed by hand are named one by one.
            const auto conflicts = core::present_conflict_files(game, c);
            if (!conflicts.empty()) {
                line += ", hand-installed copy:";
                for (const auto& f : conflicts) line += " " + f;
            }
            lines.push_back(line + ")");
        }
    }
    std::string note;
    if (game_dir) {
        const auto loader = core::vloader_target(*game_dir);
        const std::string version = core::read_state(loader).version;
        // The loader note appears only when the loader's state records a version.
        if (!version.empty()) {
            note = " (vanilla loader " + version +
                   (core::vanilla_loader_in_place(loader) ? ", in place" : ", not in place") + ")";
        }
    }
    lines.push_back(
        "game: " +
        std::string(core::is_vanilla_mode(config, settings.game_mode) ? "vanilla" : "tevra") +
        note);
    return lines;
}

// Summary lines after the first are indented to sit under "add-ons:"; the closing blank line
// separates the header from the first section.
std::string log_upload_header(const LogRequest& r) {
    std::string summary;
    for (const auto& line : r.summary) summary += (summary.empty() ? "" : "\n  ") + line;
    return std::string("Tevra Launcher ") + launcher_version() + " · linux · Tevra " +
           r.patch_version + " (" + r.patch_channel + ")\nadd-ons:\n  " + summary +
           "\ngame: " + (r.game_dir ? log_path_text(*r.game_dir) : std::string()) +
           "\nhalden: " + patch_folder_listing(r.game_dir) +
           "\nTevra_DLLs: " + dll_folder_listing(r.game_dir) + "\n\n";
}

LogRequest make_log_request(App& app, const std::string& who,
                            const std::optional<std::string>& what) {
    LogRequest r;
    r.who = who;
    // Only the "nettest" value picks the connection-test wording of the thread line.
    r.with_connection_test = what && *what == "nettest";
    r.game_dir = find_game_dir(app);
    core::State patch;
    if (r.game_dir) patch = core::read_state(core::patch_target(*r.game_dir));
    r.patch_version = patch.version;
    r.patch_channel = patch.channel;
    r.uid = feedback_uid(app);
    r.game_running = app.game_running_state.load();
    // May be empty; the thread line then signs with the cleaned sender name.
    r.display_name = app.user_settings.with([](const Settings& s) { return s.fb_name; });
    const auto config = app.launcher_config.copy();
    const Settings settings = app.user_settings.copy();
    r.summary = install_summary(config, settings, r.game_dir);
    return r;
}

LogPlaces log_places(App& app, const LogRequest& request) {
    LogPlaces places;
    places.game_dir = request.game_dir;
    places.data_dir = data_dir();
    places.documents_dir = platform::documents_dir();
    places.journal_command = default_journal_command();
    places.journal_limit = app.timings().journal_export_limit();
    // Taken once, so every age check of one collection uses the same instant.
    places.now = std::chrono::system_clock::now();
    return places;
}

Result<std::string> collect_and_send_logs(App& app, const LogRequest& request,
                                          const LogPlaces& places) {
    std::string text = log_upload_header(request);
    LogCollection collection = collect_log_sections(places, text);
    // The header alone is not a section: nothing is sent and the records stay as they were.
    if (collection.sections == 0) {
        return Error::other("no log files found yet — play once with the add-ons on, then send");
    }
    const std::string sender = clean_sender_name(request.who);
    const auto hosts = app.reach().rank_hosts(ReachService::Api, app.host_lists().api_host_list());
    if (hosts.empty()) return Error::other("the server is not configured in this build");

    std::optional<std::string> accepted_host;
    core::TextAnswer accepted;
    std::string last_error;
    for (const std::string& host : hosts) {
        core::TextRequest upload;
        upload.method = "POST";
        upload.url = host + "/stats/api/logs?who=" + core::percent_encode(sender) +
                     "&uid=" + core::percent_encode(request.uid);
        upload.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
        upload.body = text;
        upload.connect_limit = app.timings().log_upload_connect_limit();
        upload.read_limit = app.timings().log_upload_read_limit();
        core::TextAnswer answer = core::request_text(upload);
        // The first host that gets an answer takes the upload; hosts in trouble are marked lost
        // for later ranking, and `last_error` keeps the failure of the last host tried.
        if (answer.answered()) {
            accepted_host = host;
            accepted = std::move(answer);
            break;
        }
        if (answer.host_in_trouble()) app.reach().mark_host_lost(ReachService::Api, host);
        last_error = answer.failure;
    }
    if (!accepted_host) return Error::other("could not send logs: " + last_error);

    // The logs arrived; an answer that cannot be read only leaves the reference unknown.
    auto read = read_answer_json(accepted.body, accepted.unreadable, "the log service's");
    json reply = read ? std::move(read).value() : json();
    std::optional<std::string> reference = base::text_at(reply, "id");

    json line = json::object();
    line["uid"] = request.uid;
    line["name"] = request.display_name.empty() ? sender : request.display_name;
    line["text"] = feedback_message(request.with_connection_test, reference.value_or("?"),
                                    collection.sections);
    line["launcher"] = launcher_version();
    line["os"] = "linux";
    line["tevra"] = request.patch_version;
    core::TextRequest post;
    post.method = "POST";
    post.url = *accepted_host + "/ladder/api/fb/send";
    post.headers = {{"Content-Type", "application/json"}};
    // The replace handler keeps invalid UTF-8 in names or versions from throwing during the dump.
    post.body = line.dump(-1, ' ', false, json::error_handler_t::replace);
    post.time_limit = app.timings().log_feedback_line_limit();
    (void)core::request_text(post);  // a thread line that does not arrive costs nothing

    // Only while the game is not running, at the start and now: it may hold these files open.
    json records = collection.new_records;
    if (!request.game_running && !app.game_running_state.load() && !is_game_running(app)) {
        for (const LogToEmpty& log : collection.logs_to_empty) {
            // Each log is emptied only while it still has the size it had when read, so text
            // written since then is kept.
            if (platform::empty_regular_file(log.path, log.size)) {
                // Emptied: whatever the log holds next is sent from its start.
                records[log_path_text(log.path)] = json::array({0, ""});
            }
        }
        for (const fs::path& dump : collection.dumps_to_delete) {
            // A deleted dump's record goes with it; a dump that could not be deleted keeps its
            // record and is offered for deletion again next time.
            if (platform::remove_regular_file(dump)) records.erase(log_path_text(dump));
        }
    }
    // The records hold only what this upload handled, so a file skipped as the upload filled has
    // no record and is sent from its tail next time; a failed write is logged, and the upload
    // still counts as sent.
    if (auto written = platform::write_file_atomically(
            places.data_dir / "log_sent.json",
            records.dump(-1, ' ', false, json::error_handler_t::replace), 0600);
        !written) {
        append_log_line("logs: log_sent.json not written: " + written.error().message);
    }
    // For example "ok (5 files)" when no reference came back.
    return reference.value_or("ok") + " (" + std::to_string(collection.sections) + " files)";
}

}  // namespace tevra::app
