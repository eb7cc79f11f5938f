// Helpers shared by the fuzz targets: each target is one libFuzzer entry point that feeds the
// bytes it is given to one parser of outside input. A target aborts (and libFuzzer reports the
// input) when a parser breaks a promise a caller relies on, such as a round trip.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace tevra::fuzz {

inline std::string_view as_text(const unsigned char* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Stops the run with the reason; libFuzzer keeps the input that caused it.
[[noreturn]] inline void broken_promise(const char* what) {
    std::fprintf(stderr, "broken promise: %s\n", what);
    std::abort();
}

}  // namespace tevra::fuzz
