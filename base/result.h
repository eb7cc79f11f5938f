// Errors as values. An `Error` carries the English text a player may read; `Result<T>` is either a
// value or such an error. Every layer uses these; nothing throws across a layer boundary.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace tevra {

// What code must tell apart; the text is what the player reads. `Integrity`: bytes that do not
// match their digest after a download.
enum class ErrorKind { Other, Cancelled, Network, Disk, Integrity };

struct Error {
    ErrorKind kind = ErrorKind::Other;
    // The text shown to the player, e.g. "Network: timed out".
    std::string message;

    static Error other(std::string text) { return {ErrorKind::Other, std::move(text)}; }
    static Error cancelled() { return {ErrorKind::Cancelled, "Cancelled"}; }
    static Error network(const std::string& text) {
        return {ErrorKind::Network, "Network: " + text};
    }
    static Error disk(const std::string& text) { return {ErrorKind::Disk, "Disk: " + text}; }
    static Error integrity(std::string text) { return {ErrorKind::Integrity, std::move(text)}; }

    bool operator==(const Error&) const = default;
};

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const Error& error() const { return std::get<1>(state_); }

private:
    std::variant<T, Error> state_;
};

// Result of an operation that yields nothing but may fail.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return error_; }

private:
    Error error_;
    bool failed_ = false;
};

using Status = Result<void>;

}  // namespace tevra
