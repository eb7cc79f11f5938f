/*
 * Builds core::Channel and core::Component values by moving each given field into a
 * default-constructed object, so every field a test does not name keeps its default.
 */
#include "tests/support/config_builders.h"

#include <utility>

namespace tevra::test {

core::Channel channel(std::string id, std::string version, bool is_default) {
    core::Channel c;
    c.id = std::move(id);
    c.version = std::move(version);
    c.default_ = is_default;
    return c;
}

core::Component addon(std::string id, AddonFields fields) {
    core::Component c;
    c.id = std::move(id);
    c.version = std::move(fields.version);
    c.inject = std::move(fields.inject);
    // The add-on's on-by-default flag, true unless the test cleared it, goes into `default_`.
    c.default_ = fields.on_by_default;
    c.games = std::move(fields.games);
    c.conflicts = std::move(fields.conflicts);
    return c;
}

}  // namespace tevra::test
