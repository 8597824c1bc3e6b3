/*
 * Checks the store against real folders on disk: layout and modes, repair of wrong files, failures
 * midway, and adoption by rename or copy. Each test works in its own TestFolder and looks at the
 * disk with read_file, mode_of and names_in. Failures are produced by passing a StoreIo with one
 * operation replaced, while the store's constructor fills in the other. After a failure the tests
 * look for leftovers as well as for the exception.
 */
#include "commands/artifacts/artifact_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include "commands/artifacts/test_folder.h"

using namespace tivoro;
using namespace tivoro::testing;
namespace fs = std::filesystem;

namespace {

// The digits 2c and f2 at the start are the two folder names the tests expect in the paths.
constexpr const char* kHelloId = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";
constexpr const char* kEmptyId = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Writes half of what it is given, then fails as a full disk would.
StoreIo failing_writes() {
    StoreIo io;
    io.write_all = [](int fd, std::string_view bytes) {
        // For "hello" this is 5 / 2 = 2 bytes, so "he" is already in the temporary file when the
        // error comes.
        auto half = bytes.substr(0, bytes.size() / 2);
        if (::write(fd, half.data(), half.size()) < 0) return errno;
        return ENOSPC;
    };
    return io;
}

}  // namespace

TEST(ArtifactStore, StoresByContentInPrivateFolders) {
    TestFolder dir;
    ArtifactStore store(dir.path / "data" / "artifacts");
    auto a = store.store("hello");
    EXPECT_EQ(a.id, kHelloId);
    EXPECT_EQ(a.size, 5u);
    auto path = dir.path / "data" / "artifacts" / "2c" / "f2" / kHelloId;
    EXPECT_EQ(store.path_for(a.id), path);
    EXPECT_EQ(read_file(path), "hello");
    EXPECT_EQ(mode_of(path), 0600u);
    // The store had to create "data" as well, so this covers missing parents and both folder
    // levels.
    for (const auto& d : {dir.path / "data", store.root(), store.root() / "2c", store.root() / "2c" / "f2"})
        EXPECT_EQ(mode_of(d), 0700u) << d;

    auto again = store.store("hello");
    EXPECT_EQ(again.id, a.id);
    EXPECT_EQ(names_in(path.parent_path()), std::vector<std::string>{kHelloId}) << "one file, no leftovers";

    auto empty = store.store("");
    EXPECT_EQ(empty.id, kEmptyId);
    EXPECT_EQ(empty.size, 0u);
    EXPECT_TRUE(fs::is_regular_file(store.path_for(kEmptyId)));
}

TEST(ArtifactStore, ReplacesAFileThatDoesNotHoldItsContent) {
    TestFolder dir;
    ArtifactStore store(dir.path / "artifacts");
    auto path = store.path_for(kHelloId);
    // The first two and the last differ from "hello" in length and fail on size alone. "hellp" has
    // the same 5 bytes of length, so only the hash can tell it apart.
    for (std::string junk : {"", "hell", "hellp", "hello world"}) {
        write_file(path, junk);
        store.store("hello");
        EXPECT_EQ(read_file(path), "hello") << "junk: " << junk;
    }
    // A link planted under the id is replaced, and what it pointed at is untouched.
    auto outside = dir.path / "outside.txt";
    write_file(outside, "keep me");
    // The name has to be free first, because create_symlink fails on an existing one.
    fs::remove(path);
    fs::create_symlink(outside, path);
    store.store("hello");
    EXPECT_FALSE(fs::is_symlink(path));
    EXPECT_EQ(read_file(path), "hello");
    EXPECT_EQ(read_file(outside), "keep me");
}

TEST(ArtifactStore, AFailedStoreLeavesNoFileUnderTheId) {
    TestFolder dir;
    {
        ArtifactStore store(dir.path / "artifacts", failing_writes());
        try {
            store.store("hello");
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "No space left on device (os error 28)");
        }
        EXPECT_FALSE(fs::exists(store.path_for(kHelloId)));
        EXPECT_TRUE(names_in(store.path_for(kHelloId).parent_path()).empty()) << "temporary file removed";
    }
    {
        StoreIo io;
        // Here the bytes are written in full and only the last step fails, so the temporary file
        // is complete when it has to be removed.
        io.rename = [](const fs::path&, const fs::path&) { return EACCES; };
        ArtifactStore store(dir.path / "artifacts", io);
        EXPECT_THROW(store.store("hello"), std::runtime_error);
        EXPECT_TRUE(names_in(store.path_for(kHelloId).parent_path()).empty());
    }
    // A file where a folder of the layout should be.
    ArtifactStore store(dir.path / "other");
    write_file(dir.path / "other" / "2c", "a file, not a folder");
    // mkdir of "2c" answers EEXIST and is let through; the error comes from creating "f2" below a
    // plain file.
    EXPECT_THROW(store.store("hello"), std::runtime_error);

    ArtifactStore unresolved{fs::path()};
    try {
        // An empty root is refused before any folder is made, and the text is a fixed one rather
        // than an errno message.
        unresolved.store("hello");
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "unknown path");
    }
}

TEST(ArtifactStore, AdoptsAFileByRenameOrCopy) {
    TestFolder dir;
    auto upload = dir.path / "upload";
    const StoredArtifact hello{kHelloId, 5};

    ArtifactStore store(dir.path / "artifacts");
    write_file(upload, "hello");
    EXPECT_EQ(store.adopt(upload, hello).id, kHelloId);
    EXPECT_EQ(read_file(store.path_for(kHelloId)), "hello");
    EXPECT_FALSE(fs::exists(upload));

    // The content is in the store from the step above, so adopt returns early and only its cleanup
    // touches the upload.
    write_file(upload, "hello");
    store.adopt(upload, hello);
    EXPECT_FALSE(fs::exists(upload)) << "already stored: the upload is dropped";

    // Uploads in another file system are copied beside the target first.
    auto cross_fs = [&](StoreIo io) {
        io.rename = [root = store.root()](const fs::path& from, const fs::path& to) {
            // A temporary file at root/2c/f2/<name> has the root three levels up and may be
            // renamed. The upload lies elsewhere and gets EXDEV, which sends adopt into its copy
            // branch.
            if (from.parent_path().parent_path().parent_path() != root) return EXDEV;
            return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
        };
        return io;
    };
    // Without this the store would find the content in place and never reach the copy.
    fs::remove(store.path_for(kHelloId));
    ArtifactStore copying(store.root(), cross_fs(StoreIo::system()));
    write_file(upload, "hello");
    copying.adopt(upload, hello);
    EXPECT_EQ(read_file(store.path_for(kHelloId)), "hello");
    EXPECT_FALSE(fs::exists(upload));

    fs::remove(store.path_for(kHelloId));
    ArtifactStore failing(store.root(), cross_fs(failing_writes()));
    write_file(upload, "hello");
    EXPECT_THROW(failing.adopt(upload, hello), std::runtime_error);
    EXPECT_TRUE(names_in(store.path_for(kHelloId).parent_path()).empty());
    EXPECT_FALSE(fs::exists(upload));

    // This text is 32 bytes where `hello` says 5, so the copy ends in EIO before anything takes
    // the id as its name.
    write_file(upload, "hello, grown since it was hashed");
    EXPECT_THROW(copying.adopt(upload, hello), std::runtime_error);
    EXPECT_FALSE(fs::exists(store.path_for(kHelloId)));
}

TEST(ArtifactStore, IdForm) {
    std::string good = kHelloId;
    EXPECT_TRUE(ArtifactStore::is_artifact_id(good));
    std::string upper = good;
    upper[0] = 'C';
    // The first three are 0, 63 and 65 characters long. The others have exactly 64, so it is the
    // character check that must refuse them, including 'g' just past the hex range and an embedded
    // NUL.
    for (const std::string& bad : {std::string(), good.substr(1), good + "0", upper, std::string(64, 'g'),
                                   "../" + good.substr(3), good.substr(0, 63) + '\0', good.substr(0, 62) + "/x"})
        EXPECT_FALSE(ArtifactStore::is_artifact_id(bad)) << bad;
}
