// The game pipes' sockets: a connection is taken only from the named game process of this user,
// in this user's private folder; a refused connect is "busy".
#include "platform/local_socket.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

    auto [none, missing] = LocalStream::connect_to_game(*game_pipe_path("TevraMMFind", me_), me_);
    EXPECT_EQ(missing, GamePipeRefusal::Missing);

    // No free instance: the socket is there but refuses.
    listener.refuse_clients();
    auto [busy, busy_why] = LocalStream::connect_to_game(path, me_);
    EXPECT_EQ(busy_why, GamePipeRefusal::Busy);
    listener.close();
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
