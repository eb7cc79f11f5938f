#include "platform/single_instance.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/url_scheme.h"
#include "tests/support/temp_dir.h"

namespace tevra::platform {
namespace {

struct Received {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::pair<std::vector<std::string>, std::string>> starts;

    SecondStartHandler handler() {
        return [this](const std::vector<std::string>& argv, const std::string& cwd) {
            std::lock_guard<std::mutex> g(mutex);
            starts.emplace_back(argv, cwd);
            cv.notify_all();
        };
    }

    // Whether `count` later starts have been handed over (the limit only turns a lost hand-over
    // into a failure instead of a hang).
    bool wait_for_starts(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(30), [&] { return starts.size() == count; });
    }
};

// The address of the socket at `path`.
sockaddr_un unix_address(const std::filesystem::path& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    return addr;
}

// A socket path in a folder of the test's own, and what a first launcher there is handed.
class SingleInstance : public ::testing::Test {
protected:
    test::TempDir dir;
    std::filesystem::path socket = dir / "instance.sock";
    Received got;
};

TEST_F(SingleInstance, TheFirstListensAndLaterStartsHandOver) {
    auto first = claim_single_instance(socket, {"launcher"}, "/home", got.handler());
    ASSERT_TRUE(first.ok()) << first.error().message;
    ASSERT_TRUE(first->listener);
    EXPECT_FALSE(first->handed_over);

    std::string big(20000, 'x');
    for (const auto& argv : std::vector<std::vector<std::string>>{
             {"launcher", "tevra://join/5"}, {"launcher"}, {"launcher", "", big}}) {
        Received unused;
        auto second = claim_single_instance(socket, argv, "/work dir", unused.handler());
        ASSERT_TRUE(second.ok()) << second.error().message;
        EXPECT_TRUE(second->handed_over);
        EXPECT_FALSE(second->listener);
    }
    ASSERT_TRUE(got.wait_for_starts(3));
    std::lock_guard<std::mutex> lock(got.mutex);
    EXPECT_EQ(got.starts[0].first, (std::vector<std::string>{"launcher", "tevra://join/5"}));
    EXPECT_EQ(got.starts[0].second, "/work dir");
    EXPECT_EQ(got.starts[1].first, (std::vector<std::string>{"launcher"}));
    EXPECT_EQ(got.starts[2].first, (std::vector<std::string>{"launcher", "", big}));
}

TEST_F(SingleInstance, ASocketLeftByACrashedRunIsTakenOver) {
    {
        // Bound but never listening, then closed: what a crash leaves behind.
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr = unix_address(socket);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
        ::close(fd);
    }
    auto claim = claim_single_instance(socket, {"launcher"}, "/", got.handler());
    ASSERT_TRUE(claim.ok()) << claim.error().message;
    EXPECT_TRUE(claim->listener);
    claim->listener.reset();
    EXPECT_FALSE(std::filesystem::exists(socket)) << "the listener removes its socket";
}

// A process of the same user that connects and then sends a byte now and then, never finishing:
// the running launcher gives up on it, and a later start still hands over.
TEST_F(SingleInstance, ADrippingClientDoesNotBlockALaterStart) {
    auto first = claim_single_instance(socket, {"launcher"}, "/", got.handler());
    ASSERT_TRUE(first.ok()) << first.error().message;

    int drip = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr = unix_address(socket);
    ASSERT_EQ(::connect(drip, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    std::atomic<bool> stop{false};
    std::thread dripper([&] {
        while (!stop.load() && ::send(drip, "x", 1, MSG_NOSIGNAL) == 1) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });

    Received unused;
    auto second =
        claim_single_instance(socket, {"launcher", "tevra://join/9"}, "/w", unused.handler());
    stop = true;
    dripper.join();
    ::close(drip);
    ASSERT_TRUE(second.ok()) << second.error().message;
    EXPECT_TRUE(second->handed_over);
    ASSERT_TRUE(got.wait_for_starts(1));
    std::lock_guard<std::mutex> lock(got.mutex);
    EXPECT_EQ(got.starts[0].first, (std::vector<std::string>{"launcher", "tevra://join/9"}));
}

TEST(UrlScheme, ExecLineQuotesThePath) {
    EXPECT_EQ(*desktop_exec_line("/opt/tevra/tevra-launcher"), "\"/opt/tevra/tevra-launcher\" %u");
    EXPECT_EQ(*desktop_exec_line("/home/a b/$x\"y`z\\w%"), R"("/home/a b/\\$x\\"y\\`z\\\\w%%" %u)");
    EXPECT_FALSE(desktop_exec_line("/tmp/a\nb").ok());
}

}  // namespace
}  // namespace tevra::platform
