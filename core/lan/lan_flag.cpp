/*
 * Defines the run-wide LAN sharing switch, on until start-up applies the setting.
 */
#include "core/lan/lan_flag.h"

namespace tevra::core {

std::atomic<bool> lan_sharing_on{true};

}  // namespace tevra::core
