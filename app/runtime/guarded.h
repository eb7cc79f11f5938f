// A value behind its own mutex. Every shared field of `App` is one of these: a user takes the
// lock, reads a copy or changes the value, and lets go. The lock is not reentrant. Any thread.
#pragma once

#include <mutex>
#include <utility>

namespace tevra::app {

template <typename T>
class Guarded {
public:
    Guarded() = default;
    explicit Guarded(T value) : value_(std::move(value)) {}
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    // Holds the lock for as long as it lives.
    class Access {
    public:
        Access(std::mutex& m, T& v) : lock_(m), value_(v) {}
        T& operator*() { return value_; }
        T* operator->() { return &value_; }

    private:
        std::unique_lock<std::mutex> lock_;
        T& value_;
    };

    Access lock() { return Access(mutex_, value_); }

    T copy() const {
        std::lock_guard<std::mutex> g(mutex_);
        return value_;
    }

    void set(T value) {
        std::lock_guard<std::mutex> g(mutex_);
        value_ = std::move(value);
    }

    // Runs `fn(value)` under the lock and answers what it answers.
    template <typename F>
    auto with(F&& fn) {
        std::lock_guard<std::mutex> g(mutex_);
        return std::forward<F>(fn)(value_);
    }

private:
    mutable std::mutex mutex_;
    T value_{};
};

}  // namespace tevra::app
