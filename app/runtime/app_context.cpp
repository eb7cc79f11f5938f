/*
 * Builds the read-only application context: the version, the content security policy, the updater
 * settings and a drawn 32-pixel icon, after checking that the entry page is embedded. The start-up
 * variant runs that build on a thread with an 8 MiB stack and waits for it. It aborts when the
 * thread cannot be made and exits with code 101 when the build throws.
 */
#include "app/runtime/app_context.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include "app/runtime/assets.h"
#include "app/runtime/version.h"
#include "platform/big_stack_thread.h"
#include "platform/files.h"

namespace tevra::app {
namespace {

// The program's icon, drawn here: a dark red disc with a gold ring and a gold "T".
IconImage draw_default_icon(int size) {
    IconImage icon{size, size,
                   std::vector<std::uint8_t>(static_cast<std::size_t>(size * size * 4))};
    // c is the centre of the pixel grid and r the disc radius; for size 32 both are 15.5, so
    // pixels farther than 15.5 from the centre stay transparent.
    const double c = (size - 1) / 2.0;
    const double r = size / 2.0 - 0.5;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            double d = std::hypot(x - c, y - c);
            std::uint8_t* px = &icon.rgba[static_cast<std::size_t>((y * size + x) * 4)];
            if (d > r) {
                px[0] = px[1] = px[2] = px[3] = 0;
                continue;
            }
            // u and v are the pixel's position as fractions of the size; the bar and the stem of
            // the T are boxes in these units.
            double u = static_cast<double>(x) / size;
            double v = static_cast<double>(y) / size;
            // The ring is the outer twelfth of the size: for 32, pixels farther than about 12.83
            // from the centre are gold.
            bool ring = d > r - size / 12.0;
            bool bar = v > 0.22 && v < 0.34 && u > 0.24 && u < 0.76;
            bool stem = u > 0.43 && u < 0.57 && v >= 0.22 && v < 0.80;
            bool gold = ring || bar || stem;
            px[0] = gold ? 212 : 110;
            px[1] = gold ? 170 : 18;
            px[2] = gold ? 76 : 24;
            px[3] = 255;
        }
    }
    return icon;
}

}  // namespace

AppContext build_app_context(const Endpoints& endpoints) {
    AppContext ctx;
    ctx.version = launcher_version();
    ctx.content_security_policy = std::string(kContentSecurityPolicy);
    ctx.updater_endpoints = endpoints.updater_endpoints;
    ctx.updater_public_key = endpoints.updater_public_key;
    ctx.default_icon = draw_default_icon(32);
    // The entry page must be embedded, or there is nothing to show.
    if (!lookup_asset("/index.html")) throw std::runtime_error("the entry page is not embedded");
    return ctx;
}

AppContext build_app_context_at_start(const Endpoints& endpoints) {
    std::optional<AppContext> built;
    bool failed = false;
    auto status = platform::run_on_thread_with_stack(8 * 1024 * 1024, [&] {
        try {
            built = build_app_context(endpoints);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "building the application context panicked: %s\n", e.what());
            failed = true;
        }
    });
    if (!status) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
        std::abort();
    }
    // Flushed first so the error line reaches the output before the process ends.
    if (failed || !built) {
        std::fflush(stderr);
        platform::exit_immediately(101);
    }
    return std::move(*built);
}

}  // namespace tevra::app
