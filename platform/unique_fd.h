// The owner of one file descriptor, held by every descriptor class of this layer (files,
// sockets, pipes), and the text of a system error number (thread-safe, unlike strerror). Any
// thread; an owner belongs to the one that holds it.
#pragma once

#include <string>

namespace tevra::platform {

class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) noexcept : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { close(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Gives the descriptor up without closing it.
    int release() noexcept;
    // Closes now: 0, or the errno of close (which may be a delayed write error).
    int close() noexcept;

private:
    int fd_;
};

// The system's English text for the error number `err` ("No such file or directory").
std::string system_error_text(int err);

}  // namespace tevra::platform
