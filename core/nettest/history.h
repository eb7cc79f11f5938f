// The records a finished connection test leaves: the history list of nettest.json (newest first,
// at most four reports), the readable block appended to nettest.log (capped from the front), and
// the compact summary uploaded to the node-quality API. Text and JSON only; the app layer reads
// and writes the files. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tevra::core::nettest {

inline constexpr std::size_t kNettestHistoryRuns = 4;
inline constexpr std::size_t kNettestLogBytes = 131072;

// The elements of the array in `text`; an empty list when `text` is not JSON or not an array.
std::vector<nlohmann::json> parse_nettest_history(std::string_view text);

// `runs` with `report` in front, cut to the four newest, as one compact JSON array.
std::string nettest_history_text(std::vector<nlohmann::json> runs, nlohmann::json report);

// The nettest.log block of one report, every line ending in "\n". `launcher` is the launcher's
// version text, `os` the system's name for the header.
std::string nettest_log_block(const nlohmann::json& report, std::string_view launcher,
                              std::string_view os);

// The valid UTF-8 of `bytes`: every byte that does not belong to a well-formed sequence is
// dropped, the rest kept in order.
std::string valid_utf8_part(std::string_view bytes);

// The last `cap` bytes of `text`, moved forward past UTF-8 continuation bytes so that the kept
// text starts at a character boundary; `text` itself when it is not longer than `cap`.
std::string keep_log_tail(std::string text, std::size_t cap = kNettestLogBytes);

// The upload summary of one node record.
nlohmann::json nettest_summary(const nlohmann::json& node);

// The body of the "test" upload (without the token, which the node-quality call adds).
nlohmann::json nettest_upload_body(const nlohmann::json& report);

}  // namespace tevra::core::nettest
