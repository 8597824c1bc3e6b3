#include "lib/worker_pool.h"

#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include <future>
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
