/*
 * Tests the selection of options and the writing of them separately. The first test swaps in a map
 * for the environment, so its cases never touch the real one. The second changes the real process
 * environment and puts the earlier value of Malloc back at the end.
 */
#include "platform/linux/web_engine_options.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

// The lookup reads this map: a test's own environment.
std::map<std::string, std::string> fake_env;

const char* fake_lookup(const char* name) {
    auto it = fake_env.find(name);
    // An empty value comes back as a non-null pointer to "", which is how set-but-empty differs
    // from unset. The pointer refers into fake_env and lasts only until that entry changes.
    return it == fake_env.end() ? nullptr : it->second.c_str();
}

TEST(WebEngineOptionsTest, SetsTheEngineAllocatorOnlyWhenTheUserLeftItOpen) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> env;
        bool sets_malloc;
    };
    const Case cases[] = {
        {"nothing set", {}, true},
        {"other variables only", {{"MallocStackLogging", "1"}, {"JSC_useJIT", "0"}}, true},
        {"a value of the user's own", {{"Malloc", "0"}}, false},
        {"the same value, set by the user", {{"Malloc", "1"}}, false},
        {"an empty value is the user's too", {{"Malloc", ""}}, false},
    };
    for (const auto& c : cases) {
        fake_env = c.env;
        bool sets_malloc = false;
        for (const auto& option : tivoro::web_engine_options_to_set(fake_lookup)) {
            if (std::strcmp(option.name, "Malloc") == 0) {
                sets_malloc = true;
                EXPECT_STREQ(option.value, "1") << c.what;
            }
        }
        EXPECT_EQ(sets_malloc, c.sets_malloc) << c.what;
    }
}

// The processes the program starts inherit its environment: the option must be in it, and a user's own value kept.
TEST(WebEngineOptionsTest, ChoosingWritesThisProcessEnvironmentAndKeepsTheUsersValue) {
    const char* before = std::getenv("Malloc");
    // Copied at once, because changing the environment can invalidate the pointer from getenv.
    const std::string saved = before ? before : "";
    ::unsetenv("Malloc");
    tivoro::choose_web_engine_options();
    ASSERT_NE(std::getenv("Malloc"), nullptr);
    EXPECT_STREQ(std::getenv("Malloc"), "1");

    ::setenv("Malloc", "0", 1);
    // This call finds "0" already set and must leave it alone.
    tivoro::choose_web_engine_options();
    EXPECT_STREQ(std::getenv("Malloc"), "0");

    // Testing before, not saved, tells an originally empty value from an unset one.
    if (before) ::setenv("Malloc", saved.c_str(), 1);
    else ::unsetenv("Malloc");
}

}  // namespace
