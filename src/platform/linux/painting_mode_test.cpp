/*
 * Checks the painting decision against made-up device folders, so the machine's own GPU and
 * environment do not affect the result. Each test fills a PaintingEnvironment by hand and passes
 * it to cpu_painting_preferred. The fixture gives every test a fresh root under /tmp and removes
 * it afterwards.
 */
#include "platform/linux/painting_mode.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class PaintingModeTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tivoro-dri-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        // Removing the contents needs write and search permission on the root. Errors go to ec, so
        // cleanup does not throw.
        fs::permissions(root_, fs::perms::owner_all, ec);
        fs::remove_all(root_, ec);
    }
    // A folder standing in for /dev/dri holding the given entries.
    fs::path dri(const std::vector<std::string>& entries, fs::perms mode = fs::perms::owner_read | fs::perms::owner_write) {
        // The counter gives each call its own folder (dri1, dri2), so one case's entries cannot
        // show up in the next.
        fs::path dir = root_ / ("dri" + std::to_string(++count_));
        fs::create_directories(dir);
        for (const auto& name : entries) {
            // An ordinary one-byte file is enough, because the code under test looks only at the
            // name and at read and write access.
            std::ofstream(dir / name).put('\0');
            fs::permissions(dir / name, mode, fs::perm_options::replace);
        }
        return dir;
    }
    fs::path root_;
    int count_ = 0;
};

TEST_F(PaintingModeTest, ChoosesCpuPaintingOnlyWhenGlWouldRunInSoftware) {
    struct Case {
        const char* what;
        const char* cpu_rendering;
        const char* libgl_always_software;
        std::vector<std::string> entries;
        bool missing_dir;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"no /dev/dri at all", nullptr, nullptr, {}, true, true},
        {"only a primary node", nullptr, nullptr, {"card0"}, false, true},
        {"a render node", nullptr, nullptr, {"card0", "renderD128"}, false, false},
        {"software GL forced despite a render node", nullptr, "1", {"renderD128"}, false, true},
        {"LIBGL_ALWAYS_SOFTWARE=0 is no force", nullptr, "0", {"renderD128"}, false, false},
        {"empty LIBGL_ALWAYS_SOFTWARE is no force", nullptr, "", {"renderD128"}, false, false},
        {"the user asked for GPU painting", "0", nullptr, {}, true, false},
        {"the user already asked for CPU painting", "1", "1", {}, true, false},
    };
    for (const auto& c : cases) {
        tivoro::PaintingEnvironment env;
        env.cpu_rendering = c.cpu_rendering;
        env.libgl_always_software = c.libgl_always_software;
        // "absent" is never created, so listing it fails as it would with no device folder.
        env.dri_dir = c.missing_dir ? root_ / "absent" : dri(c.entries);
        EXPECT_EQ(tivoro::cpu_painting_preferred(env), c.expected) << c.what;
    }
}

TEST_F(PaintingModeTest, RenderNodeThisProcessCannotOpenCountsAsNone) {
    // Root passes the access check whatever the file's mode, so the expectation below would not
    // hold.
    if (geteuid() == 0) GTEST_SKIP() << "root opens any node";
    tivoro::PaintingEnvironment env;
    env.dri_dir = dri({"renderD128"}, fs::perms::none);
    EXPECT_TRUE(tivoro::cpu_painting_preferred(env));
}

}  // namespace
