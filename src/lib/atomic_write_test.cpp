/*
 * Runs write_through_temp and replace_file on real files in temporary folders that are removed at
 * the end. Steps are made to fail through callbacks that return an errno value or 0. Counting a
 * folder's entries shows whether a temporary file was left behind.
 */
#include "lib/atomic_write.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace tivoro;
namespace fs = std::filesystem;

namespace {

struct Folder {
    fs::path path;
    Folder() {
        // mkdtemp writes the final name over the X's, so it needs a writable string of its own.
        std::string t = (fs::temp_directory_path() / "tivoro-atomic-XXXXXX").string();
        path = ::mkdtemp(t.data());
    }
    ~Folder() {
        // With an error code passed, a failed removal is not thrown out of the destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::size_t entries() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(path), {})); }
};

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

unsigned mode_of(const fs::path& p) {
    struct stat st{};
    ::stat(p.c_str(), &st);
    // Drops the file type and keeps the permission, set-id and sticky bits.
    return st.st_mode & 07777;
}

}  // namespace

// Each step failing in turn leaves the old file as it was and no temporary file.
TEST(WriteThroughTemp, AFailedStepLeavesTheOldFile) {
    struct Case {
        const char* name;
        int fill_error, rename_error;
    } cases[] = {{"fill fails", EIO, 0}, {"rename fails", 0, EACCES}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Folder dir;
        const fs::path target = dir.path / "file";
        ASSERT_FALSE(replace_file(target, "old"));
        int err = write_through_temp(
            target, 0600,
            [&](int fd) { return ::write(fd, "new", 3) == 3 ? c.fill_error : errno; },
            [&](const fs::path& from, const fs::path& to) {
                return c.rename_error ? c.rename_error : (::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno);
            });
        // Each case sets exactly one of the two errors, and that one must come back unchanged.
        EXPECT_EQ(err, c.fill_error ? c.fill_error : c.rename_error);
        EXPECT_EQ(read(target), "old");
        EXPECT_EQ(dir.entries(), 1u);
    }
}

TEST(WriteThroughTemp, ModesAndContent) {
    Folder dir;
    const fs::path target = dir.path / "file";
    // The umask belongs to the whole process: it is fixed here so that a new file's mode is known
    // (0666 less 022 is 0644), and put back afterwards.
    const mode_t old_mask = ::umask(022);
    EXPECT_EQ(write_through_temp(target, 0600, [](int fd) { return ::write(fd, "abc", 3) == 3 ? 0 : errno; }), 0);
    EXPECT_EQ(read(target), "abc");
    EXPECT_EQ(mode_of(target), 0600u);
    // replace_file keeps a replaced file's mode and gives a new one 0666 less the umask.
    ::chmod(target.c_str(), 0640);
    EXPECT_FALSE(replace_file(target, "def"));
    EXPECT_EQ(mode_of(target), 0640u);
    EXPECT_FALSE(replace_file(dir.path / "fresh", "x"));
    EXPECT_EQ(mode_of(dir.path / "fresh"), 0644u);
    ::umask(old_mask);
    EXPECT_EQ(read(target), "def");
    EXPECT_EQ(dir.entries(), 2u);
}
