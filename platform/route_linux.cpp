/*
 * Looks up a route with getaddrinfo and a connected UDP socket. resolve_first_address turns the
 * first IPv4 or IPv6 entry of the lookup into text and attaches the given port.
 * local_address_toward takes such an IpAddress back, parses its text with inet_pton and asks the
 * kernel which local address a socket connected toward it was given. Neither function keeps state,
 * and small owners release the lookup list and the socket on every return path.
 */
#include "platform/route.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace tevra::platform {
namespace {

// Frees the getaddrinfo list on every return, including the returns from inside the loop that hand
// back an address.
struct AddrInfoOwner {
    addrinfo* list = nullptr;
    ~AddrInfoOwner() {
        if (list != nullptr) freeaddrinfo(list);
    }
};

// Closes the socket on every return of local_address_toward; -1 means nothing was opened yet, so a
// return before socket() closes nothing.
struct FdOwner {
    int fd = -1;
    ~FdOwner() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

std::optional<IpAddress> resolve_first_address(const std::string& host, std::uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // SOCK_STREAM keeps the lookup from listing each address once per socket type. The family
    // stays open, so IPv4 and IPv6 entries both come back in the resolver's order.
    hints.ai_socktype = SOCK_STREAM;
    AddrInfoOwner found;
    const std::string service = std::to_string(port);
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found.list) != 0) return std::nullopt;
    // Entries of other families are skipped, as is one whose address inet_ntop cannot render; the
    // first entry that renders wins.
    for (addrinfo* a = found.list; a != nullptr; a = a->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        if (a->ai_family == AF_INET) {
            auto* in = reinterpret_cast<sockaddr_in*>(a->ai_addr);
            if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) == nullptr) continue;
            return IpAddress{text, false, port};
        }
        if (a->ai_family == AF_INET6) {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(a->ai_addr);
            if (inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text) == nullptr) continue;
            return IpAddress{text, true, port};
        }
    }
    return std::nullopt;
}

std::optional<std::string> local_address_toward(const IpAddress& remote) {
    FdOwner sock;
    char text[INET6_ADDRSTRLEN] = {};
    if (!remote.v6) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(remote.port);
        if (inet_pton(AF_INET, remote.text.c_str(), &to.sin_addr) != 1) return std::nullopt;
        sock.fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (sock.fd < 0) return std::nullopt;
        sockaddr_in any{};
        any.sin_family = AF_INET;
        // Binding the wildcard address with port 0 leaves the choice to the kernel. connect then
        // fixes the source address by the route toward `to`, which getsockname reports; a UDP
        // connect sends nothing.
        if (::bind(sock.fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0)
            return std::nullopt;
        if (::connect(sock.fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
            return std::nullopt;
        sockaddr_in local{};
        socklen_t len = sizeof local;
        if (::getsockname(sock.fd, reinterpret_cast<sockaddr*>(&local), &len) != 0)
            return std::nullopt;
        if (inet_ntop(AF_INET, &local.sin_addr, text, sizeof text) == nullptr) return std::nullopt;
        return std::string(text);
    }
    // The IPv6 branch repeats the same steps with sockaddr_in6. remote.v6 must match the text,
    // since text that does not parse for the chosen family fails at inet_pton.
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    to.sin6_port = htons(remote.port);
    if (inet_pton(AF_INET6, remote.text.c_str(), &to.sin6_addr) != 1) return std::nullopt;
    sock.fd = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock.fd < 0) return std::nullopt;
    sockaddr_in6 any{};
    any.sin6_family = AF_INET6;
    if (::bind(sock.fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) return std::nullopt;
    if (::connect(sock.fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return std::nullopt;
    sockaddr_in6 local{};
    socklen_t len = sizeof local;
    if (::getsockname(sock.fd, reinterpret_cast<sockaddr*>(&local), &len) != 0) return std::nullopt;
    if (inet_ntop(AF_INET6, &local.sin6_addr, text, sizeof text) == nullptr) return std::nullopt;
    return std::string(text);
}

}  // namespace tevra::platform
