// Whether LAN sharing is on: while off, the LAN discovery responder and blob server neither answer
// nor serve, and update jobs do not ask LAN peers. Set from the `lan_share` setting at start and
// whenever that setting changes. Read and written without any lock, from any thread.
#pragma once

#include <atomic>

namespace tevra::core {

// On until start-up applies the setting (an unset `lan_share` counts as on).
extern std::atomic<bool> lan_sharing_on;

}  // namespace tevra::core
