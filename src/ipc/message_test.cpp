/*
 * Pins down which texts count as a call and what is read from those that do.
 */
#include "ipc/message.h"

#include <gtest/gtest.h>

using namespace tivoro;

TEST(IpcMessage, OnlyWellFormedCallsAreRead) {
    // Valid JSON with a command name, so depth alone refuses it: two objects around 100000 arrays,
    // against a limit of 1000.
    const std::string deep = "{\"cmd\":\"x\",\"args\":{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}}";
    const std::string deep_open = std::string(90000, '{');
    for (const std::string& text : {std::string(""), std::string("[]"), std::string("{\"cmd\":5}"),
                                    std::string("{\"args\":{}}"), std::string("{\"cmd\":\"x\""), deep, deep_open})
        EXPECT_FALSE(parse_ipc_message(text)) << text.substr(0, 40);

    auto m = parse_ipc_message(R"({"cmd":"git_status","args":{"workingDir":"/w"}})");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->cmd, "git_status");
    EXPECT_EQ(m->args, json({{"workingDir", "/w"}}));
    // The command survives although its arguments are an array; only they are replaced.
    auto bare = parse_ipc_message(R"({"cmd":"minimize_window","args":[1]})");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->args, json::object()) << "args that are not a map read as none";
}
