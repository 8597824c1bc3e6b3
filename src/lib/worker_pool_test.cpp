#include "lib/worker_pool.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>

using namespace tivoro;

TEST(WorkerPool, AThrowingTaskNeitherEndsTheProcessNorStopsTheThreads) {
    WorkerPool pool(2, "test");
    // More throwing tasks than threads: each thread must come back for more.
    for (int i = 0; i < 6; ++i) boost::asio::post(pool.executor(), [] { throw std::length_error("field value too large"); });
    boost::asio::post(pool.executor(), [] { throw 42; });
    std::promise<int> answered;
    boost::asio::post(pool.executor(), [&] { answered.set_value(7); });
    auto f = answered.get_future();
    ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(f.get(), 7);
    for (int i = 0; i < 100 && pool.escaped() < 7; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(pool.escaped(), 7u);
}

namespace {

// Tasks that each wait until `n` of them run at once: they end only when the
// pool gives each its own thread.
struct Gathering {
    explicit Gathering(int n) : want(n) {}
    // False when the others never came.
    bool arrive() {
        std::unique_lock lock(m);
        if (++here >= want) cv.notify_all();
        return cv.wait_for(lock, std::chrono::seconds(10), [&] { return here >= want; });
    }
    std::mutex m;
    std::condition_variable cv;
    int want, here = 0;
};

}  // namespace

TEST(WorkerPool, StartsOneThreadAndAddsThemOnlyWhileEveryThreadIsTaken) {
    WorkerPool pool(4, "test");
    EXPECT_EQ(pool.threads(), 1u);

    struct Case {
        const char* what;
        int tasks;
        unsigned max;
    };
    for (const Case& c : {Case{"as many as the limit", 4, 4}, Case{"more than the limit", 7, 3}}) {
        SCOPED_TRACE(c.what);
        WorkerPool p(c.max, "test");
        Gathering all(std::min<int>(c.tasks, static_cast<int>(c.max)));
        std::atomic<int> met{0}, ended{0};
        for (int i = 0; i < c.tasks; ++i)
            boost::asio::post(p.executor(), [&] {
                if (all.arrive()) met.fetch_add(1);
                ended.fetch_add(1);
            });
        for (int i = 0; i < 1000 && ended.load() < c.tasks; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(ended.load(), c.tasks);
        EXPECT_EQ(met.load(), c.tasks);
        EXPECT_EQ(p.threads(), c.max);
    }
}

TEST(WorkerPool, AWaitInsideACompletionDoesNotHoldUpTheNextTask) {
    // A timer's completion runs on a thread of the pool without being queued: that thread
    // is still taken, so the task it waits for must find another.
    WorkerPool pool(2, "test");
    boost::asio::steady_timer timer(pool.executor(), std::chrono::milliseconds(1));
    std::promise<bool> outcome;
    timer.async_wait([&](const boost::system::error_code&) {
        std::promise<void> ran;
        boost::asio::post(pool.executor(), [&] { ran.set_value(); });
        outcome.set_value(ran.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready);
    });
    auto f = outcome.get_future();
    ASSERT_EQ(f.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(f.get());
}
