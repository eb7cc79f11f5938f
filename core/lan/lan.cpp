/*
 * Shares cached blobs between launchers on the local network. A UDP responder answers one fixed
 * query datagram with a fixed answer. The blob server runs one reader thread that accepts TCP
 * connections and collects request lines, queueing each complete one under a mutex for several
 * sender threads; these answer with a 404, or with a 200 header and the content, and put a
 * transfer back in the queue when its peer stalls while others wait. On the client side, LanPeers
 * broadcasts the query and caches who answered, and fetch_from_peers asks each peer in turn for a
 * blob by its hex digest and writes the body to a file.
 */
#include "core/lan/lan.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <condition_variable>

#include "base/unicode_text.h"
#include "core/background/thread.h"

namespace tevra::core {
namespace {

using namespace std::chrono_literals;
using platform::Ipv4Endpoint;
using platform::Ipv4Socket;
using steady = std::chrono::steady_clock;

// Gives a view of the text's bytes without copying them, so the text must outlive the span.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool in_prefix(std::uint32_t address, std::uint32_t network, int bits) {
    std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
    return (address & mask) == network;
}

// Reads lines from a connection through one bounded buffer; what follows the last line read
// stays available for the body.
class LineReader {
public:
    // Keeps a reference, so the socket must outlive the reader.
    explicit LineReader(Ipv4Socket& socket) : socket_(socket) {}

    // The next line without its line feed; none on a read error, a closed stream before any
    // byte, or a line longer than the buffer.
    std::optional<std::string> line() {
        while (true) {
            // A line already buffered is served before reading again, so lines that came in one
            // read are returned in order.
            auto end = buffer_.find('\n');
            if (end != std::string::npos) {
                std::string out = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return out;
            }
            // 8192 bytes without a line feed end the reading.
            if (buffer_.size() >= kCapacity) return std::nullopt;
            std::array<std::uint8_t, 4096> chunk{};
            std::error_code ec;
            std::size_t got = socket_.read(chunk, ec);
            // On an error or a closed stream, the unfinished text is still returned as a last
            // line; only the call after it gives nothing.
            if (ec || got == 0) {
                if (buffer_.empty()) return std::nullopt;
                // A moved-from string has no promised content, hence the clear.
                std::string out = std::move(buffer_);
                buffer_.clear();
                return out;
            }
            buffer_.append(reinterpret_cast<const char*>(chunk.data()), got);
        }
    }

    // Bytes read past the header lines are the start of the body, and fetch_body_from writes them
    // first.
    std::string take_buffered() { return std::exchange(buffer_, {}); }

private:
    static constexpr std::size_t kCapacity = 8192;
    Ipv4Socket& socket_;
    std::string buffer_;
};

// Surrounding ASCII spaces are trimmed. An empty value, a sign or any trailing character gives
// nothing: " 42 " gives 42, while "42x" gives nothing.
std::optional<std::uint64_t> parse_length(std::string_view text) {
    while (!text.empty() && base::is_ascii_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && base::is_ascii_space(text.back())) text.remove_suffix(1);
    std::uint64_t value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

// Negative once the deadline has passed.
std::chrono::milliseconds time_left(steady::time_point deadline) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady::now());
}

// Sends the answer of one peer. Any failure after the peer was accepted just ends the transfer;
// the peer sees a short answer and checks what it got anyway.
void fetch_body_from(Ipv4Socket& socket, LineReader& reader, std::uint64_t size,
                     platform::File& destination, const std::atomic<bool>& cancel,
                     const LanClientOptions& o, std::uint64_t& total, bool& write_failed) {
    // The limit grows per whole MiB: 5 MiB and 100 bytes count as 5, giving the base plus five
    // times the per-MiB allowance.
    auto deadline = steady::now() + o.transfer_deadline_base +
                    o.transfer_deadline_per_mib * static_cast<std::int64_t>(size >> 20);
    std::string early = reader.take_buffered();
    std::error_code ec;
    if (!early.empty()) {
        // Buffered bytes beyond the expected size are not written.
        std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(early.size(), size));
        destination.write(bytes_of(std::string_view(early).substr(0, take)), ec);
        if (ec) {
            write_failed = true;
            return;
        }
        total += take;
    }
    std::vector<std::uint8_t> buffer(1 << 20);
    while (total < size) {
        if (cancel.load()) return;
        auto left = time_left(deadline);
        if (left <= 0ms) return;
        // Each read waits no longer than the transfer has left and no longer than read_timeout,
        // and at least 1 ms, so a nearly spent deadline still gives a positive limit.
        socket.set_read_timeout(std::max(std::min(left, o.read_timeout), 1ms), ec);
        // A failure to set the time-out is ignored.
        ec.clear();
        // Never asks for more than is still due, so no byte past `size` is read.
        std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - total));
        std::size_t got = socket.read(std::span(buffer.data(), want), ec);
        // An error, a time-out or a close just ends the transfer, and the caller sees `total`
        // below `size`.
        if (ec || got == 0) return;
        destination.write(std::span<const std::uint8_t>(buffer.data(), got), ec);
        if (ec) {
            write_failed = true;
            return;
        }
        total += got;
    }
}

}  // namespace

// Takes the address as a host-order number. Addresses in 10/8, 172.16/12, 192.168/16, link-local
// 169.254/16 and loopback 127/8 pass; any address that is not IPv4 fails.
bool is_lan_peer(const Ipv4Endpoint& peer, bool is_ipv4) {
    if (!is_ipv4) return false;
    std::uint32_t a = peer.address;
    return in_prefix(a, 0x0A000000u, 8) || in_prefix(a, 0xAC100000u, 12) ||
           in_prefix(a, 0xC0A80000u, 16) || in_prefix(a, 0xA9FE0000u, 16) ||
           in_prefix(a, 0x7F000000u, 8);
}

bool should_answer_query(std::string_view datagram, const Ipv4Endpoint& from, bool from_ipv4,
                         bool sharing_on) {
    // All three conditions must hold, and the datagram must equal the query byte for byte.
    return sharing_on && datagram == kLanQuery && is_lan_peer(from, from_ipv4);
}

// "GET /blob/" followed by 64 hex digits, in either case, gives those digits. Spaces after the
// prefix are skipped and the name ends at the next space, so a name of 63 or 65 digits fails.
std::optional<std::string> requested_blob_name(std::string_view line) {
    constexpr std::string_view prefix = "GET /blob/";
    if (line.size() < 10 || line.substr(0, prefix.size()) != prefix) return std::nullopt;
    std::string_view rest = line.substr(prefix.size());
    while (!rest.empty() && base::is_ascii_space(rest.front())) rest.remove_prefix(1);
    std::size_t end = 0;
    while (end < rest.size() && !base::is_ascii_space(rest[end])) ++end;
    std::string_view name = rest.substr(0, end);
    if (name.size() != 64 || !std::all_of(name.begin(), name.end(), is_hex_digit)) {
        return std::nullopt;
    }
    return std::string(name);
}

// ---- discovery responder

LanDiscoveryResponder::LanDiscoveryResponder(Ipv4Socket socket, const LanSwitch& sharing,
                                             LogSink log)
    : socket_(std::move(socket)), sharing_(sharing),
      thread_(start_guarded_thread("the LAN discovery responder", std::move(log),
                                   [this](std::stop_token stop) { run(stop); })) {}

LanDiscoveryResponder::~LanDiscoveryResponder() = default;

// Waits in 200 ms slices, so a stop request is seen within about that time.
void LanDiscoveryResponder::run(std::stop_token stop) {
    // Datagrams are read into 64 bytes, and one reported as longer is skipped below.
    std::array<std::uint8_t, 64> buffer{};
    const Ipv4Socket* sockets[] = {&socket_};
    while (!stop.stop_requested()) {
        if (platform::wait_readable(sockets, 200ms).empty()) continue;
        Ipv4Endpoint from;
        bool from_ipv4 = false;
        std::error_code ec;
        std::size_t got = socket_.receive_from(buffer, from, from_ipv4, ec);
        if (ec) {
            // Only a socket that is gone ends the responder; other errors pass.
            if (ec.value() == EBADF || ec.value() == ENOTSOCK) return;
            // The short pause keeps a repeating error from spinning the thread.
            std::this_thread::sleep_for(10ms);
            continue;
        }
        std::string_view datagram(reinterpret_cast<const char*>(buffer.data()),
                                  std::min(got, buffer.size()));
        if (got > buffer.size() || !should_answer_query(datagram, from, from_ipv4, sharing_.load()))
            continue;
        // A failed send is ignored.
        socket_.send_to(bytes_of(kLanAnswer), from, ec);
    }
}

// ---- blob server

struct LanBlobServer::Request {
    Ipv4Socket socket;
    Ipv4Endpoint peer;
    bool peer_ipv4 = false;
    // The request line as read so far; it is cut after its line feed once complete.
    std::string line;
    // The time by which the request line must have arrived; an expired pending request is dropped.
    steady::time_point deadline;
    // Set once the 200 header went out: the content, how much of it the peer took, when it last
    // took something, and when the whole answer must be over.
    platform::File file;
    std::uint64_t length = 0;
    std::uint64_t sent = 0;
    steady::time_point last_progress;
    steady::time_point transfer_deadline;
};

LanBlobServer::LanBlobServer(Ipv4Socket listener, CacheResolver resolver, const LanSwitch& sharing,
                             LanServerLimits limits, LogSink log)
    : listener_(std::move(listener)), resolver_(std::move(resolver)), sharing_(sharing),
      limits_(limits) {
    // Senders start before the reader, and every thread uses `this` along with the members set
    // above.
    for (std::size_t i = 0; i < limits_.senders; ++i) {
        senders_.push_back(start_guarded_thread(
            "a LAN sender", log, [this](std::stop_token stop) { send_answers(stop); }));
    }
    reader_ = start_guarded_thread("the LAN request reader", std::move(log),
                                   [this](std::stop_token stop) { read_requests(stop); });
}

LanBlobServer::~LanBlobServer() {
    reader_ = {};
    senders_.clear();
}

// One thread watches the listener and every pending connection: index 0 of `ready` is the
// listener, and index i is pending[i - 1].
void LanBlobServer::read_requests(std::stop_token stop) {
    std::vector<std::unique_ptr<Request>> pending;  // oldest first
    std::vector<const Ipv4Socket*> sockets;
    while (!stop.stop_requested()) {
        sockets.assign(1, &listener_);
        for (const auto& p : pending) sockets.push_back(&p->socket);
        auto ready = platform::wait_readable(sockets, 200ms);
        auto now = steady::now();
        // New connections wait here until the loop ends, so the indexes into `pending` stay valid
        // meanwhile.
        std::vector<std::unique_ptr<Request>> accepted;
        for (std::size_t index : ready) {
            if (index == 0) {
                auto r = std::make_unique<Request>();
                std::error_code ec;
                r->socket = listener_.accept(r->peer, r->peer_ipv4, ec);
                if (ec) continue;
                // A peer has request_timeout from its accept to send a full line.
                r->deadline = now + limits_.request_timeout;
                accepted.push_back(std::move(r));
                continue;
            }
            // A request handled below is reset or moved out but never erased here, which keeps the
            // indexes aligned.
            auto& p = pending[index - 1];
            std::array<std::uint8_t, 2048> chunk{};
            std::error_code ec;
            std::size_t got = p->socket.read(chunk, ec);
            // An error, or a close before any byte, drops the connection; a close after some bytes
            // goes on as a complete line.
            if (ec || (got == 0 && p->line.empty())) {
                p.reset();
                continue;
            }
            p->line.append(reinterpret_cast<const char*>(chunk.data()), got);
            auto end = p->line.find('\n');
            if (end != std::string::npos) {
                // Anything after the first line feed, such as headers, is dropped.
                p->line.resize(end + 1);
            } else if (got != 0) {
                // Without a line feed the request waits for more, unless it has reached
                // max_request_line.
                if (p->line.size() >= limits_.max_request_line) p.reset();
                continue;
            }
            // A peer that closed its sending side after the request line has asked all it will.
            std::unique_ptr<Request> dropped;  // closed after the lock is released
            std::lock_guard lock(mutex_);
            if (waiting_.size() >= limits_.max_waiting) {
                // Answers put back after a stall have had a share already; a new request goes
                // before them, so peers that do not read cannot keep the queue full.
                auto stalled = std::find_if(waiting_.begin(), waiting_.end(),
                                            [](const auto& w) { return w->file.is_open(); });
                if (stalled == waiting_.end()) {
                    // When the queue is full of fresh requests, the newcomer is turned away.
                    p.reset();
                    continue;
                }
                dropped = std::move(*stalled);
                waiting_.erase(stalled);
            }
            waiting_.push_back(std::move(p));
            ready_.notify_one();
        }
        // Removes requests that were reset or moved above, and those whose deadline passed.
        std::erase_if(pending, [&](const auto& p) { return !p || p->deadline <= now; });
        for (auto& r : accepted) {
            // At max_pending, the oldest pending connection makes room for the new one.
            if (pending.size() >= limits_.max_pending) pending.erase(pending.begin());
            pending.push_back(std::move(r));
        }
    }
}

bool LanBlobServer::others_waiting() {
    std::lock_guard lock(mutex_);
    return !waiting_.empty();
}

// Answers the request line: the 404 answer, or the 200 header with the content opened for
// `send_content`. False when the answer is over.
bool LanBlobServer::start_answer(Request& r) {
    std::error_code ec;
    // The header goes with the long limit; the content with short slices of stall.
    r.socket.set_write_timeout(limits_.write_timeout, ec);
    ec.clear();
    std::optional<BlobLocation> found;
    // A peer outside the LAN, or a request while sharing is off, gets the same 404 as an unknown
    // name.
    if (sharing_.load() && is_lan_peer(r.peer, r.peer_ipv4)) {
        if (auto name = requested_blob_name(r.line)) found = resolver_(*name);
    }
    if (!found) {
        r.socket.write_all(bytes_of(kLanNotFound), ec);
        return false;
    }
    // If the file cannot be opened, the connection closes with no answer.
    r.file = platform::File::open_read(found->path, ec);
    if (ec) return false;
    // Content-Length is the resolver's length, and send_content sends exactly that many bytes or
    // ends the answer.
    std::string header = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(found->length) +
                         "\r\nConnection: close\r\n\r\n";
    r.socket.write_all(bytes_of(header), ec);
    if (ec) return false;
    // The limit is at least 1 ms, so a zero setting still gives the content's writes a positive
    // limit.
    r.socket.set_write_timeout(std::max(limits_.busy_write_timeout, 1ms), ec);
    if (ec) return false;
    r.length = found->length;
    r.last_progress = steady::now();
    // transfer_deadline bounds the whole answer, however the peer reads.
    r.transfer_deadline = r.last_progress + limits_.transfer_deadline;
    return true;
}

// Sends content from where the peer stopped taking it. True when the peer stalled while others
// wait: the answer goes back to the queue. False when the answer is over, whole or cut.
bool LanBlobServer::send_content(Request& r, std::vector<std::uint8_t>& piece) {
    // Reads the file at offset `sent`, so an answer taken back from the queue resumes where the
    // peer stopped.
    std::error_code ec;
    while (r.sent < r.length) {
        if (steady::now() >= r.transfer_deadline) return false;
        std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), r.length - r.sent));
        std::size_t got = r.file.read_at(std::span(piece.data(), want), r.sent, ec);
        // A file shorter than the announced length ends the answer.
        if (ec || got == 0) return false;
        std::span<const std::uint8_t> rest(piece.data(), got);
        while (!rest.empty()) {
            std::size_t put = r.socket.write_some(rest, ec);
            if (put > 0) {
                rest = rest.subspan(put);
                r.sent += put;
                r.last_progress = steady::now();
                continue;
            }
            // Only a would-block or a time-out counts as a stall; any other error ends the answer.
            if (ec != std::errc::operation_would_block && ec != std::errc::timed_out) return false;
            ec.clear();
            // Each send waits the short limit only, so a stall is noticed while others wait.
            auto now = steady::now();
            // Stall time is measured from the last byte taken. With a 100 ms short limit and a 10
            // s write_timeout, a peer that takes nothing is cut after about 100 tries when it is
            // alone.
            if (now - r.last_progress >= limits_.write_timeout || now >= r.transfer_deadline)
                return false;
            // A sender with no one else waiting keeps waiting on this peer; when others wait, it
            // yields.
            if (others_waiting()) return true;
        }
    }
    return false;
}

// Each sender takes the oldest queued request and answers it to the end, or until its peer stalls
// while others wait.
void LanBlobServer::send_answers(std::stop_token stop) {
    // Large pieces: the copy runs at loopback and LAN speeds only with few system calls.
    std::vector<std::uint8_t> piece(256 << 10);
    while (true) {
        std::unique_ptr<Request> r;
        {
            std::unique_lock lock(mutex_);
            // The stop-aware wait returns false only when a stop is requested while the queue is
            // still empty, which ends the sender.
            if (!ready_.wait(lock, stop, [&] { return !waiting_.empty(); })) return;
            r = std::move(waiting_.front());
            waiting_.erase(waiting_.begin());
        }
        if (!r->file.is_open() && !start_answer(*r)) continue;
        if (!send_content(*r, piece)) continue;
        // Put back at the end, beyond the limit if need be: the queue then holds at most one
        // more per sender.
        std::lock_guard lock(mutex_);
        waiting_.push_back(std::move(r));
        ready_.notify_one();
    }
}

// ---- client

LanPeers::LanPeers(const platform::Clock& clock, LanClientOptions options)
    : clock_(clock), options_(options) {}

// Discovery runs under the mutex, so concurrent callers wait for one discovery and share its
// result. The time is taken after discovery ends, so the cache age counts from its end.
std::vector<Ipv4Endpoint> LanPeers::lan_peers() {
    std::lock_guard lock(mutex_);
    auto now = clock_.steady_now();
    // Within peer_cache_age the last list is returned, even an empty one.
    if (discovered_at_ && now - *discovered_at_ < options_.peer_cache_age) return peers_;
    peers_ = discover();
    discovered_at_ = clock_.steady_now();
    return peers_;
}

std::vector<Ipv4Endpoint> LanPeers::discover() {
    std::vector<Ipv4Endpoint> found;
    std::error_code ec;
    // Port 0 lets the system pick the port that the answers come back to.
    Ipv4Socket socket = Ipv4Socket::udp_bound(0, ec);
    if (ec) return found;
    socket.set_broadcast(ec);
    // A broadcast or send failure is ignored; the wait below then just finds no answers.
    ec.clear();
    socket.send_to(bytes_of(kLanQuery), options_.discovery_target, ec);
    ec.clear();
    auto deadline = steady::now() + options_.discovery_wait;
    std::array<std::uint8_t, 64> buffer{};
    while (true) {
        auto left = time_left(deadline);
        if (left <= 0ms) break;
        socket.set_read_timeout(std::max(left, 1ms), ec);
        Ipv4Endpoint from;
        bool from_ipv4 = false;
        std::size_t got = socket.receive_from(buffer, from, from_ipv4, ec);
        // Any receive error, including the expected time-out, ends the wait.
        if (ec) break;
        std::string_view datagram(reinterpret_cast<const char*>(buffer.data()),
                                  std::min(got, buffer.size()));
        // Answers of another size or content, or from outside the LAN, are skipped.
        if (got != kLanAnswer.size() || datagram != kLanAnswer || !is_lan_peer(from, from_ipv4)) {
            continue;
        }
        // The answer's source port is ignored; downloads go to the configured peer_port.
        Ipv4Endpoint peer{from.address, options_.peer_port};
        // A peer that answers twice is listed once.
        if (std::none_of(found.begin(), found.end(),
                         [&](const Ipv4Endpoint& e) { return e.address == peer.address; })) {
            found.push_back(peer);
        }
    }
    return found;
}

bool fetch_from_lan(LanPeers& peers, const Digest& sha, std::uint64_t size,
                    platform::File& destination, const std::atomic<bool>& cancel,
                    const LanSwitch& sharing) {
    // Checked before discovery, so no query is broadcast while sharing is off.
    if (!sharing.load()) return false;
    return fetch_from_peers(peers.lan_peers(), peers.options(), sha, size, destination, cancel,
                            sharing);
}

bool fetch_from_peers(const std::vector<Ipv4Endpoint>& peers, const LanClientOptions& o,
                      const Digest& sha, std::uint64_t size, platform::File& destination,
                      const std::atomic<bool>& cancel, const LanSwitch& sharing) {
    // Checked again here for callers that come with their own peer list.
    if (!sharing.load()) return false;
    std::string request =
        "GET /blob/" + sha_hex(sha) + " HTTP/1.1\r\nHost: lan\r\nConnection: close\r\n\r\n";
    // Peers are tried in order, and a failure before the body moves on to the next peer.
    for (const Ipv4Endpoint& peer : peers) {
        if (cancel.load()) return false;
        std::error_code ec;
        Ipv4Socket socket = Ipv4Socket::tcp_connect(peer, o.connect_timeout, ec);
        if (ec) continue;
        socket.set_read_timeout(o.read_timeout, ec);
        ec.clear();
        socket.write_all(bytes_of(request), ec);
        if (ec) continue;
        LineReader reader(socket);
        auto status = reader.line();
        // Only a status line starting with "HTTP/1.1 200" goes on; a 404 moves to the next peer.
        if (!status || status->size() < 12 || status->substr(0, 12) != "HTTP/1.1 200") continue;
        std::optional<std::uint64_t> length;
        // A peer may not keep us reading headers for ever.
        for (int lines = 0; lines < 100; ++lines) {
            auto header = reader.line();
            if (!header) break;
            std::string_view h = *header;
            while (!h.empty() && base::is_ascii_space(h.back())) h.remove_suffix(1);
            // A line that is empty once trailing ASCII spaces are removed ends the headers.
            if (h.empty()) break;
            constexpr std::string_view name = "Content-Length: ";
            // The name is matched exactly as the server writes it, case and single space included.
            if (header->compare(0, name.size(), name) == 0) {
                length = parse_length(std::string_view(*header).substr(name.size()));
            }
        }
        // A missing length, or one different from the expected size, moves on to the next peer.
        if (!length || *length != size) continue;
        std::uint64_t total = 0;
        bool write_failed = false;
        fetch_body_from(socket, reader, size, destination, cancel, o, total, write_failed);
        // Once the body has begun, no other peer is tried: a cut transfer returns false, and
        // `destination` may already hold part of the content.
        return !write_failed && total == size;
    }
    return false;
}

}  // namespace tevra::core
