// The game pipes' sockets: a connection is taken only from the named game process of this user,
// in this user's private folder; a full queue is "busy", a socket nobody listens on is no pipe.
#include "platform/local_socket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "tests/support/temp_dir.h"

namespace tevra::platform {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class GamePipeSocket : public ::testing::Test {
protected:
    test::TempDir run_;
    test::ScopedEnv env_{"XDG_RUNTIME_DIR", run_.path().string()};
    std::uint32_t me_ = static_cast<std::uint32_t>(::getpid());
};

TEST_F(GamePipeSocket, PathIsInThePrivateRuntimeFolder) {
    EXPECT_EQ(game_pipe_path("TevraRoomJoin", 4242),
              run_.path() / "tevra-pipes" / "TevraRoomJoin-4242");
}

TEST_F(GamePipeSocket, OnlyTheNamedProcessIsAccepted) {
    std::error_code ec;
    auto path = *game_pipe_path("TevraRoomJoin", me_);
    auto listener = LocalListener::listen_at(path, 4, ec);
    ASSERT_FALSE(ec) << ec.message();
    struct stat st {};
    ASSERT_EQ(::stat(path.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    auto [ok, refused] = LocalStream::connect_to_game(path, me_);
    EXPECT_FALSE(refused.has_value());
    EXPECT_TRUE(ok.is_open());

    // The same server under another process's name: someone posing as that game.
    fs::path other = *game_pipe_path("TevraRoomJoin", me_ + 100000);
    fs::create_symlink(path, other);
    auto [bad, why] = LocalStream::connect_to_game(other, me_ + 100000);
    EXPECT_FALSE(bad.is_open());
    EXPECT_EQ(why, GamePipeRefusal::WrongPeer);

    listener.close();
}

// A socket left behind by a game or add-on that crashed refuses the connect: no pipe, so nobody
// waits on it as if it were busy. A server with no free instance is busy.
TEST_F(GamePipeSocket, NoPipeAndBusyAreToldApart) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& path, LocalListener& listener)> setup;
        std::optional<GamePipeRefusal> expected;
    } cases[] = {
        {"served", [](const fs::path&, LocalListener&) {}, std::nullopt},
        {"no socket", [](const fs::path&, LocalListener& l) { l.close(); },
         GamePipeRefusal::Missing},
        {"socket left by a server that is gone",
         [](const fs::path& path, LocalListener& l) {
             l.close();
             // What a crashed server leaves: the socket's file, bound once, no listener.
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un addr{};
             addr.sun_family = AF_UNIX;
             std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
             ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
             ::close(fd);
             ASSERT_TRUE(fs::exists(fs::symlink_status(path)));
         },
         GamePipeRefusal::Missing},
        {"no free instance", [](const fs::path&, LocalListener& l) { l.refuse_clients(); },
         GamePipeRefusal::Busy},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        auto path = *game_pipe_path("TevraMMFind", me_);
        auto listener = LocalListener::listen_at(path, 4, ec);
        ASSERT_FALSE(ec) << ec.message();
        c.setup(path, listener);
        for (int attempt = 0; attempt < 2; ++attempt) {  // the same answer every time
            auto [stream, why] = LocalStream::connect_to_game(path, me_);
            EXPECT_EQ(why, c.expected);
            EXPECT_EQ(stream.is_open(), !c.expected.has_value());
        }
        listener.close();
        fs::remove(path);
    }
}

TEST_F(GamePipeSocket, AFolderOthersCanEnterIsNotUsed) {
    std::error_code ec;
    auto path = *game_pipe_path("TevraLiveReplay", me_);
    auto listener = LocalListener::listen_at(path, 4, ec);
    ASSERT_FALSE(ec);
    fs::permissions(path.parent_path(), fs::perms::owner_all | fs::perms::others_exec);
    auto [s, why] = LocalStream::connect_to_game(path, me_);
    EXPECT_EQ(why, GamePipeRefusal::Unsafe);
}

}  // namespace
}  // namespace tevra::platform
