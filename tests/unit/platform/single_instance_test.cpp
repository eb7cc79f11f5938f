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

// Processes of the same user that connect to the running launcher and send a byte every
// `interval`, never finishing a hand-over; one that the launcher drops connects again. They stop
// and close when the object goes.
class Drippers {
public:
    Drippers(const std::filesystem::path& socket, int count, std::chrono::milliseconds interval)
        : interval_(interval) {
        for (int i = 0; i < count; ++i) threads_.emplace_back([this, socket] { drip(socket); });
    }
    ~Drippers() {
        {
            std::lock_guard<std::mutex> g(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (auto& t : threads_) t.join();
    }
    Drippers(const Drippers&) = delete;
    Drippers& operator=(const Drippers&) = delete;

    // Whether every one has connected (the limit only turns a refusal into a failure).
    bool wait_all_connected() {
        std::unique_lock<std::mutex> lock(mutex_);
        return wake_.wait_for(lock, std::chrono::seconds(30),
                              [&] { return connected_ == threads_.size(); });
    }

private:
    void drip(const std::filesystem::path& socket) {
        const sockaddr_un addr = unix_address(socket);
        bool counted = false;
        while (rest(std::chrono::milliseconds(0))) {
            // Without waiting, so a dripper never hangs in connect when the queue is full.
            int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) {
                ::close(fd);
                rest(std::chrono::milliseconds(20));
                continue;
            }
            if (!counted) {
                counted = true;
                std::lock_guard<std::mutex> g(mutex_);
                ++connected_;
                wake_.notify_all();
            }
            while (::send(fd, "x", 1, MSG_NOSIGNAL) == 1 && rest(interval_)) {
            }
            ::close(fd);
        }
    }
    // Waits `time` unless stopped; false once stopped.
    bool rest(std::chrono::milliseconds time) {
        std::unique_lock<std::mutex> lock(mutex_);
        return !wake_.wait_for(lock, time, [&] { return stop_; });
    }

    const std::chrono::milliseconds interval_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::size_t connected_ = 0;
    std::vector<std::thread> threads_;
};

// Processes of the same user connected first that send a byte now and then, never finishing: a
// later start still hands over, its link taken, however many of them there are.
TEST_F(SingleInstance, DrippingClientsDoNotKeepALaterStartOut) {
    using std::chrono::milliseconds;
    const struct {
        const char* name;
        int drippers;
        milliseconds interval;
    } cases[] = {
        {"one, a byte every 100 ms", 1, milliseconds(100)},
        {"8, a byte every 2 s", 8, milliseconds(2000)},
        {"50, a byte every 2 s", 50, milliseconds(2000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Received taken;
        auto first = claim_single_instance(socket, {"launcher"}, "/", taken.handler());
        ASSERT_TRUE(first.ok()) << first.error().message;
        Drippers drippers(socket, c.drippers, c.interval);
        ASSERT_TRUE(drippers.wait_all_connected());

        Received unused;
        auto second =
            claim_single_instance(socket, {"launcher", "tevra://join/9"}, "/w", unused.handler());
        ASSERT_TRUE(second.ok()) << second.error().message;
        EXPECT_TRUE(second->handed_over);
        ASSERT_TRUE(taken.wait_for_starts(1));
        std::lock_guard<std::mutex> lock(taken.mutex);
        EXPECT_EQ(taken.starts[0].first, (std::vector<std::string>{"launcher", "tevra://join/9"}));
        EXPECT_EQ(taken.starts[0].second, "/w");
    }
}

TEST(UrlScheme, ExecLineQuotesThePath) {
    EXPECT_EQ(*desktop_exec_line("/opt/tevra/tevra-launcher"), "\"/opt/tevra/tevra-launcher\" %u");
    EXPECT_EQ(*desktop_exec_line("/home/a b/$x\"y`z\\w%"), R"("/home/a b/\\$x\\"y\\`z\\\\w%%" %u)");
    EXPECT_FALSE(desktop_exec_line("/tmp/a\nb").ok());
}

}  // namespace
}  // namespace tevra::platform
