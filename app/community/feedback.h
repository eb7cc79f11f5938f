// The private thread between this installation and the mod's developers: the installation's
// anonymous feedback id and the name the player signs with (`FeedbackIdentity`, kept in the
// settings), sending a message with pictures and a few facts about the installation, and reading
// the thread with the address prefix of its pictures. Also the small helpers the usage ping and
// the log upload share with it (the installed mod version, percent-encoding).
//
// Threads: `feedback_uid`, `fb_info` and `fb_set_name` are quick (the event-loop thread may call
// them; they take the settings lock only to copy or change values); `fb_send_call` and
// `fb_thread_call` block on the network and run on a worker.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace tevra::app {

class App;

// At most this many pictures, and this many bytes of picture text together, go with one message.
inline constexpr std::size_t kFeedbackMaxPictures = 6;
inline constexpr std::size_t kFeedbackMaxPictureBytes = 48u << 20;

// A feedback id as this launcher makes and accepts it: 36 characters, each a lowercase
// hexadecimal digit or "-". Anything else is replaced, since the id goes into addresses.
bool is_valid_feedback_uid(std::string_view uid);

// The feedback id, made from the system's random source and saved first when missing or invalid.
std::string feedback_uid(App& app);

// {"configured", "name", "uid"}.
nlohmann::json fb_info(App& app);
// Stores the name trimmed and cut to 48 characters (trimmed again after the cut).
void fb_set_name(App& app, std::string_view name);

// The installed mod version of the game folder (found as the game integration finds it), or ""
// when there is no game folder or no install record.
std::string installed_mod_version(App& app);

// The request body of `fb_send` for the text and pictures; fails when the pictures are too many
// or too big together.
Result<std::string> feedback_post(App& app, const std::string& text,
                                  const std::vector<std::string>& images);

// The blocking halves of `fb_send` and `fb_thread`.
Result<nlohmann::json> fb_send_call(App& app, const std::string& body);
Result<nlohmann::json> fb_thread_call(App& app, const std::string& uid);

}  // namespace tevra::app
