#include "platform/unique_fd.h"

#include <string.h>
#include <unistd.h>

#include <cerrno>

namespace tevra::platform {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.release();
    }
    return *this;
}

int UniqueFd::release() noexcept {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

int UniqueFd::close() noexcept {
    if (fd_ < 0) return 0;
    int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0 ? 0 : errno;
}

std::string system_error_text(int err) {
    char buffer[256];
    // The GNU strerror_r answers a pointer to the text, which may or may not be `buffer`.
    const char* text = ::strerror_r(err, buffer, sizeof buffer);
    return text != nullptr ? std::string(text) : "error " + std::to_string(err);
}

}  // namespace tevra::platform
