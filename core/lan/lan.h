// Sharing downloaded content between launchers on one local network. Three pieces: a discovery
// responder that answers the UDP query "TEVRA-LAN?", a blob server that sends a file named by its
// SHA-256 over TCP, and the client side the download pass uses (peer discovery with a one-minute
// cache, and a fetch of one whole file). There is no authentication: what a peer sends is used
// only after the download pass has checked its size and SHA-256 against the signed manifest.
// Everything works only while the run's `LanSwitch` is on, and only with LAN-local IPv4 addresses.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/background/job.h"
#include "core/update/cdc.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/ipv4_socket.h"

namespace tevra::core {

inline constexpr std::string_view kLanQuery = "TEVRA-LAN?";
inline constexpr std::string_view kLanAnswer = "TEVRA-LAN!";
inline constexpr std::uint16_t kLanPort = 47120;

// Whether LAN sharing is on: while off, the discovery responder and the blob server neither answer
// nor serve, and fetches ask no peer. One per run, owned with the LAN pieces (the App's LAN
// sharing, from the `lan_share` setting); the pieces keep a reference to it and read it without
// a lock, from any thread, so it must outlive them.
using LanSwitch = std::atomic<bool>;

// 10/8, 172.16/12, 192.168/16, 169.254/16 and 127/8; never an address that is not IPv4.
bool is_lan_peer(const platform::Ipv4Endpoint& peer, bool is_ipv4 = true);

// Whether the responder answers this datagram from this sender (sharing on, the exact query,
// a LAN-local IPv4 sender).
bool should_answer_query(std::string_view datagram, const platform::Ipv4Endpoint& from,
                         bool from_ipv4, bool sharing_on);

// The name a request line asks for: the first word after "GET /blob/" when it is exactly 64
// hexadecimal digits (either case); none for anything else.
std::optional<std::string> requested_blob_name(std::string_view request_line);

// Local content a peer may have: the file and the number of bytes to send.
struct BlobLocation {
    std::filesystem::path path;
    std::uint64_t length = 0;
};
// Finds local content by the 64 hexadecimal digits of its SHA-256. Called on connection threads.
using CacheResolver = std::function<std::optional<BlobLocation>(const std::string& name)>;

inline constexpr std::string_view kLanNotFound =
    "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// Answers discovery queries on a bound UDP socket until destroyed. A failing receive does not
// end it (an ICMP error from an earlier answer arrives as a receive error on Linux).
class LanDiscoveryResponder {
public:
    // `log` hears of an exception that ended the thread.
    LanDiscoveryResponder(platform::Ipv4Socket socket, const LanSwitch& sharing, LogSink log = {});
    ~LanDiscoveryResponder();
    LanDiscoveryResponder(const LanDiscoveryResponder&) = delete;
    LanDiscoveryResponder& operator=(const LanDiscoveryResponder&) = delete;

private:
    void run(std::stop_token stop);
    platform::Ipv4Socket socket_;
    const LanSwitch& sharing_;
    std::jthread thread_;
};

// What one peer may take of the blob server.
struct LanServerLimits {
    // Connections still sending their request line; the longest waiting one is dropped to make
    // room, so idle connections can never lock out a real request.
    std::size_t max_pending = 256;
    std::size_t max_request_line = 8192;
    std::chrono::milliseconds request_timeout{10000};
    // Transfers under way at once, and requests waiting for one (new ones and answers put back
    // after a stall). A new request that finds the queue full takes the place of the answer put
    // back longest ago, or is dropped when there is none.
    std::size_t senders = 8;
    std::size_t max_waiting = 64;
    // An answer ends once its peer has taken nothing for this long.
    std::chrono::milliseconds write_timeout{10000};
    // How long one write may stall while other requests wait: then the answer goes back to the
    // end of the queue and resumes where it stopped, so peers that do not read hold a sender
    // only briefly each, however many they are, and a slow honest peer only waits its turn.
    std::chrono::milliseconds busy_write_timeout{25};
    std::chrono::milliseconds transfer_deadline{10 * 60 * 1000};
};

// Serves content to LAN peers on a listening TCP socket until destroyed. One thread reads the
// request lines of all connections; a bounded set of threads sends the answers.
class LanBlobServer {
public:
    // `log` hears of an exception that ended one of its threads.
    LanBlobServer(platform::Ipv4Socket listener, CacheResolver resolver, const LanSwitch& sharing,
                  LanServerLimits limits = {}, LogSink log = {});
    ~LanBlobServer();
    LanBlobServer(const LanBlobServer&) = delete;
    LanBlobServer& operator=(const LanBlobServer&) = delete;

private:
    struct Request;
    void read_requests(std::stop_token stop);
    void send_answers(std::stop_token stop);
    bool start_answer(Request& r);
    bool send_content(Request& r, std::vector<std::uint8_t>& piece);
    bool others_waiting();

    platform::Ipv4Socket listener_;
    CacheResolver resolver_;
    const LanSwitch& sharing_;
    LanServerLimits limits_;
    std::mutex mutex_;
    std::condition_variable_any ready_;
    std::vector<std::unique_ptr<Request>> waiting_;
    std::vector<std::jthread> senders_;
    std::jthread reader_;
};

struct LanClientOptions {
    // Where the query goes (the limited broadcast address in the program) and the port peers
    // serve on.
    platform::Ipv4Endpoint discovery_target{0xFFFFFFFFu, kLanPort};
    std::uint16_t peer_port = kLanPort;
    std::chrono::milliseconds discovery_wait{700};
    std::chrono::milliseconds peer_cache_age{60000};
    std::chrono::milliseconds connect_timeout{800};
    std::chrono::milliseconds read_timeout{15000};
    // A transfer must end within this time plus one second per MiB, so a peer that trickles
    // cannot hold an update for ever.
    std::chrono::milliseconds transfer_deadline_base{30000};
    std::chrono::milliseconds transfer_deadline_per_mib{1000};
};

// The peers found on the LAN, rediscovered when the last discovery is older than the cache age.
class LanPeers {
public:
    LanPeers(const platform::Clock& clock, LanClientOptions options);
    // The cached list, or a new discovery; concurrent callers wait for one discovery.
    std::vector<platform::Ipv4Endpoint> lan_peers();
    const LanClientOptions& options() const { return options_; }

private:
    std::vector<platform::Ipv4Endpoint> discover();
    const platform::Clock& clock_;
    LanClientOptions options_;
    std::mutex mutex_;
    std::optional<std::chrono::steady_clock::time_point> discovered_at_;
    std::vector<platform::Ipv4Endpoint> peers_;
};

// Asks the peers in order for the content with `sha`; writes it to `destination` and answers
// true when one peer delivered exactly `size` bytes. The first peer that starts a body decides.
bool fetch_from_lan(LanPeers& peers, const Digest& sha, std::uint64_t size,
                    platform::File& destination, const std::atomic<bool>& cancel,
                    const LanSwitch& sharing);
// The same over a given list of peers.
bool fetch_from_peers(const std::vector<platform::Ipv4Endpoint>& peers,
                      const LanClientOptions& options, const Digest& sha, std::uint64_t size,
                      platform::File& destination, const std::atomic<bool>& cancel,
                      const LanSwitch& sharing);

}  // namespace tevra::core
