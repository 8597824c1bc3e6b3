#include "platform/linux/glib_main_thread.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace tivoro;

namespace {

void run_pending() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

}  // namespace

// Nobody owns the main context here (no loop runs), the state a pool thread
// sees before start-up ends or after the window closed.
TEST(GlibMainThread, PoolThreadTasksWaitForTheMainThread) {
    GlibMainThread main;
    const auto main_id = std::this_thread::get_id();
    std::vector<std::pair<int, std::thread::id>> ran;
    std::thread pool([&] {
        for (int i = 0; i < 3; ++i) main.post([&ran, i] { ran.emplace_back(i, std::this_thread::get_id()); });
    });
    pool.join();
    EXPECT_TRUE(ran.empty()) << "a task ran on the posting thread";

    run_pending();
    ASSERT_EQ(ran.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ran[i].first, i);
        EXPECT_EQ(ran[i].second, main_id);
    }
}

TEST(GlibMainThread, MainThreadRunsItsOwnTaskAtOnce) {
    GlibMainThread main;
    bool ran = false;
    main.post([&] { ran = true; });
    EXPECT_TRUE(ran);
}
