#include <sys/random.h>

#include <cerrno>
#include <stdexcept>

#include "platform/random.h"

namespace tevra::platform {

std::vector<std::uint8_t> random_bytes(std::size_t size) {
    std::vector<std::uint8_t> out(size);
    std::size_t filled = 0;
    while (filled < size) {
        ssize_t got = getrandom(out.data() + filled, size - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            // Without randomness no identity can be made safely; this is a broken system.
            throw std::runtime_error("getrandom failed");
        }
        filled += static_cast<std::size_t>(got);
    }
    return out;
}

}  // namespace tevra::platform
