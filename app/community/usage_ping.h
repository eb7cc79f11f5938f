// The daily anonymous usage ping: at most once per calendar day (UTC) one GET to the community
// service with a pseudonym that changes every day (derived from a secret install id that never
// leaves the machine), the launcher's version, the operating system and the installed mod
// version. Off only when the player set `usage_stats` to false.
//
// Threads: `usage_ping_thread` runs on a thread of its own (started by the set-up hook);
// `usage_ping_attempt` blocks on the network and may run on any thread holding no `App` lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

namespace tevra::platform {
class Clock;
}

namespace tevra::app {

class App;

// Whole days since 1970-01-01 UTC; 0 for a time before that.
std::uint64_t ping_day_number(std::chrono::nanoseconds since_epoch);

// The day's pseudonym: the first 16 bytes of SHA-256 over the secret's bytes and the day number
// (unsigned 64-bit little-endian), as 32 lowercase hexadecimal digits.
std::string ping_pseudonym(std::string_view secret, std::uint64_t day);

// The mod version as sent: ASCII letters, digits, "." and "-" only, at most 16 of them; "none"
// when nothing is left.
std::string ping_mod_version(std::string_view installed_version);

enum class PingOutcome {
    Off,          // usage_stats is false
    DoneToday,    // a host already accepted today's ping
    NoClock,      // the clock shows a time before 1970
    NoRandom,     // no install id could be made
    Accepted,     // a host accepted; ping_day stored
    NotAccepted,  // no host accepted (or none is known); tried again at the next attempt
};

// One attempt (the steps after the first wait).
PingOutcome usage_ping_attempt(App& app, const platform::Clock& clock);

// Waits `usage_ping_first`, attempts, rests `usage_ping_rest`, and again, until `stop`.
void usage_ping_thread(App& app, std::stop_token stop);
std::jthread start_usage_ping(App& app);

}  // namespace tevra::app
