// A simulated network for the relay stream test's transport: simulated time both ends share and
// the link each end sends and receives through, over two one-way paths a test or benchmark
// defines (how a path delays, loses or reorders datagrams is the caller's). Header only, so that
// the benchmarks use it without the test helpers' library. One thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "core/nettest/udp_peer.h"

namespace tevra::test {

// Simulated time in seconds; moved by hand.
struct SimClock final : core::nettest::PeerClock {
    double t = 0;
    double now() const override { return t; }
};

// One end's link: what it sends goes into `out`, what it receives comes from `in`. `Path` has
// `send(span of bytes)` and `take()` answering the next datagram due, if any. A datagram longer
// than the receiver's buffer counts as a failed receive.
template <class Path>
struct SimLink final : core::nettest::DatagramLink {
    Path* out = nullptr;
    Path* in = nullptr;
    bool send(std::span<const std::uint8_t> d) override {
        out->send(d);
        return true;
    }
    std::optional<std::size_t> receive(std::span<std::uint8_t> buf, double) override {
        auto d = in->take();
        if (!d || d->size() > buf.size()) return std::nullopt;
        std::copy(d->begin(), d->end(), buf.begin());
        return d->size();
    }
};

}  // namespace tevra::test
