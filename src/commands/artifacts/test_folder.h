/*
 * Gives each test a folder of its own with a random name, deleted with all its content when the
 * TestFolder goes out of scope, plus small helpers to write, read and inspect files.
 */
#pragma once
// A fresh folder per test, removed afterwards; file helpers for assertions.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tivoro::testing {

struct TestFolder {
    std::filesystem::path path;
    TestFolder() {
        // mkdtemp replaces the six X in place, so it needs a writable string.
        std::string pattern = (std::filesystem::temp_directory_path() / "tivoro-artifacts-test-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TestFolder() {
        // The error code overload does not throw for a failed removal, which matters in a
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void write_file(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

inline unsigned mode_of(const std::filesystem::path& p) {
    struct stat st{};
    ::lstat(p.c_str(), &st);
    // Drops the file type bits, so 0100600 compares as 0600.
    return st.st_mode & 07777;
}

inline std::vector<std::string> names_in(const std::filesystem::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    // With an error code, a folder that cannot be opened gives an empty list instead of an
    // exception.
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
    return out;
}

}  // namespace tivoro::testing
