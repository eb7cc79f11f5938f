#include "core/files/safe_path.h"

namespace tevra::core {

bool is_safe_relative_path(std::string_view path) {
    if (path.empty()) return false;
    std::size_t start = 0;
    while (true) {
        std::size_t slash = path.find('/', start);
        std::string_view part = path.substr(
            start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (part.empty() || part == "." || part == "..") return false;
        for (char c : part) {
            if (c == '\0' || c == '\\' || c == ':') return false;
        }
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

std::optional<std::filesystem::path> join_relative(const std::filesystem::path& base,
                                                   std::string_view path) {
    if (!is_safe_relative_path(path)) return std::nullopt;
    std::filesystem::path out = base;
    if constexpr (std::filesystem::path::preferred_separator == '/') {
        // Here '/' is the separator itself: a safe path (no empty, "." or ".." parts, no leading
        // '/') appended whole gives the same path as appending it part by part, in one step.
        out /= std::string_view(path);
        return out;
    }
    std::size_t start = 0;
    while (true) {
        std::size_t slash = path.find('/', start);
        out /= std::string(path.substr(
            start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) return out;
        start = slash + 1;
    }
}

}  // namespace tevra::core
