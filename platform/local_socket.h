// The game's pipes on this system: each pipe `<base>-<pid>` of the Windows game is a Unix stream
// socket in the user's private runtime folder ($XDG_RUNTIME_DIR/tevra-pipes, mode 0700). The
// launcher is always the client (`LocalStream::connect_to_game`); the server side
// (`LocalListener`) is used by the test game only. A connection is accepted only when the folder
// is this user's own and the socket's server is the named process of this user (SO_PEERCRED), so
// no other program can pose as the game. "Busy" is a full queue (the game serves one client at a
// time and has no free instance); a socket that refuses the connect has no server any more (the
// game or an add-on ended without removing it) and counts as no pipe. Every object is owned and
// used by one thread at a time.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/unique_fd.h"

namespace tevra::platform {

// $XDG_RUNTIME_DIR/tevra-pipes; none when the runtime folder is not set.
std::optional<std::filesystem::path> game_pipe_folder();

// The socket of one game pipe: "{folder}/{base}-{pid}".
std::optional<std::filesystem::path> game_pipe_path(std::string_view base, std::uint32_t pid);

// Why a connect did not give a connection.
enum class GamePipeRefusal {
    Missing,    // no such socket, the folder is missing, or nothing listens on the socket
    Busy,       // the server's queue is full (no free instance)
    WrongPeer,  // the server is another process, or its identity cannot be checked
    Unsafe,     // the folder is not this user's private folder
    Failed,     // any other error
};

enum class ReadOutcome { Data, Nothing, Closed };

// One connected stream socket (non-blocking inside; every wait is bounded).
class LocalStream {
public:
    LocalStream() = default;
    LocalStream(LocalStream&& other) noexcept = default;
    LocalStream& operator=(LocalStream&& other) noexcept = default;
    LocalStream(const LocalStream&) = delete;
    LocalStream& operator=(const LocalStream&) = delete;

    // Connects to the socket at `path` and checks that its server is process `server_pid` of
    // this user.
    static std::pair<LocalStream, std::optional<GamePipeRefusal>> connect_to_game(
        const std::filesystem::path& path, std::uint32_t server_pid);

    // Two connected ends (for tests of the line reader).
    static std::pair<LocalStream, LocalStream> pair(std::error_code& ec);

    bool is_open() const { return fd_.valid(); }

    // Waits up to `wait` for bytes and appends at most `max` of them to `out`. Data when bytes
    // came, Nothing when none came in time, Closed when the peer closed its end or the socket
    // failed.
    ReadOutcome read_some(std::string& out, std::size_t max, std::chrono::milliseconds wait);

    // Writes every byte, continuing after partial writes; gives up when the peer takes nothing
    // for `limit`. True when all bytes went out.
    bool write_all(std::string_view bytes, std::chrono::milliseconds limit);

    // The process id of the peer (SO_PEERCRED), none when it cannot be told.
    std::optional<std::uint32_t> peer_pid() const;

    void close();

private:
    explicit LocalStream(int fd) : fd_(fd) {}
    friend class LocalListener;
    UniqueFd fd_;
};

// The server side of one pipe: a listening socket at a path it made and removes again.
class LocalListener {
public:
    LocalListener() = default;
    ~LocalListener();
    LocalListener(LocalListener&& other) noexcept;
    LocalListener& operator=(LocalListener&& other) noexcept;
    LocalListener(const LocalListener&) = delete;
    LocalListener& operator=(const LocalListener&) = delete;

    // Creates the folder (0700) when missing, replaces a stale socket of the same name and
    // listens with a backlog of `backlog`.
    static LocalListener listen_at(const std::filesystem::path& path, int backlog,
                                   std::error_code& ec);

    bool is_open() const { return fd_.valid(); }
    // Waits up to `wait` for one client; an unopened stream when none came.
    LocalStream accept(std::chrono::milliseconds wait, std::error_code& ec);
    // Stops listening and removes the socket.
    void close();
    // Fills the queue so that a connect fails at once, the way a game with no free pipe instance
    // answers ("busy"), until the listener is closed (`listen_at` on the same path serves again).
    void refuse_clients();

private:
    UniqueFd fd_;
    UniqueFd queue_filler_;  // the connection of its own that keeps the queue full
    std::filesystem::path path_;
};

}  // namespace tevra::platform
