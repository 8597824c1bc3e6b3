/*
 * Compares the embedded UI files with the build folder on disk, then checks what the lookup
 * functions answer for a path: content, MIME type, cache header and content security policy. The
 * paths are URL paths that start with a slash, so the first test turns each relative disk path
 * into that form before looking it up. The tests need a finished UI build in TIVORO_UI_DIST.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "lib/app_config.h"
#include "lib/embedded_files.h"

using namespace tivoro;
namespace fs = std::filesystem;

TEST(EmbeddedFiles, EveryBuildFileDecompressesByteIdentically) {
    fs::path dist = TIVORO_UI_DIST;
    std::size_t on_disk = 0;
    for (const auto& e : fs::recursive_directory_iterator(dist)) {
        if (!e.is_regular_file()) continue;
        std::string rel = "/" + fs::relative(e.path(), dist).generic_string();
        ++on_disk;
        // Binary mode and the raw stream iterators keep every byte, including whitespace and
        // zeros, for the exact comparison.
        std::ifstream in(e.path(), std::ios::binary);
        std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto got = read_embedded(rel);
        ASSERT_TRUE(got.has_value()) << rel;
        EXPECT_EQ(*got, expected) << rel;
    }
    // The loop proves that each disk file is embedded; equal counts add that nothing else is, such
    // as a file left from an earlier build.
    EXPECT_EQ(on_disk, embedded_files().size());
    EXPECT_GE(on_disk, 3u);
}

TEST(EmbeddedFiles, LookupAndTypes) {
    EXPECT_TRUE(read_embedded("/").has_value());
    // The root path stands for the index page, and a query string is cut off before the lookup.
    EXPECT_EQ(read_embedded("/"), read_embedded("/index.html?x=1"));
    // A lookup needs the exact embedded path: a missing leading slash, a bare folder or a `..`
    // segment finds nothing, even where the normalized path would exist.
    for (const char* p : {"/nope.js", "/assets/", "/../index.html", "index.html", "/assets/../index.html"})
        EXPECT_FALSE(read_embedded(p).has_value()) << p;
    EXPECT_EQ(mime_type_for("/assets/a.js"), "text/javascript");
    EXPECT_EQ(mime_type_for("/assets/a.woff2"), "font/woff2");
    EXPECT_EQ(mime_type_for("/index.html"), "text/html; charset=utf-8");
    EXPECT_EQ(mime_type_for("/x.unknown"), "application/octet-stream");
}

TEST(EmbeddedFiles, PageCarriesTheHostPolicy) {
    auto html = read_embedded("/index.html");
    ASSERT_TRUE(html);
    std::string meta = std::string("content=\"") + config::kCsp + "\"";
    EXPECT_NE(html->find(meta), std::string::npos);
    // Pins the length of the policy, so any edit that changes it has to update this number too.
    EXPECT_EQ(std::string(config::kCsp).size(), 222u);
}

TEST(EmbeddedFiles, OnlyHashedAssetsMayBeKept) {
    EXPECT_STREQ(cache_control_for("/index.html"), "no-store");
    EXPECT_STREQ(cache_control_for("/assets/"), "no-store");
    // The assets folder counts only at the start of the path, not further down.
    EXPECT_STREQ(cache_control_for("/x/assets/a.js"), "no-store");
    EXPECT_STREQ(cache_control_for(std::string(config::kScriptWorkerPrefix) + "testScript.worker-abc.js"),
                 "max-age=31536000, immutable");
}

TEST(EmbeddedFiles, ScriptWorkersGetTheirOwnPolicy) {
    std::string prefix = config::kScriptWorkerPrefix;
    EXPECT_STREQ(content_security_policy_for("/index.html"), config::kCsp);
    EXPECT_STREQ(content_security_policy_for(prefix + "testScript.worker-abc.js"), config::kScriptWorkerCsp);
    // The bare prefix names no file and gets no policy; the same goes for the prefix further
    // inside a path, below.
    EXPECT_EQ(content_security_policy_for(prefix), nullptr);
    EXPECT_EQ(content_security_policy_for("/assets/index-abc.js"), nullptr);
    EXPECT_EQ(content_security_policy_for("/x" + prefix + "a.js"), nullptr);
    EXPECT_NE(std::string(config::kScriptWorkerCsp).find("default-src 'none'"), std::string::npos);
    // The built page holds both worker programs under the prefix.
    std::size_t workers = 0;
    for (const auto& file : embedded_files())
        if (std::string_view(file.path).starts_with(prefix)) ++workers;
    EXPECT_EQ(workers, 2u);
}
