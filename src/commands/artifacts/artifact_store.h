#pragma once
// Content-addressed files: each artifact is named by the SHA-256 of its bytes.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tivoro {

struct StoredArtifact {
    std::string id;  // 64 lower-case hex digits
    std::uint64_t size;
};

// Incremental SHA-256, answered as the artifact id form.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void update(std::string_view bytes);
    std::string hex();  // ends the digest; the object is then spent

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The file operations a store makes, as a seam so tests can fail them midway.
// Each answers 0 or an errno value.
struct StoreIo {
    std::function<int(int fd, std::string_view bytes)> write_all;
    std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)> rename;
    static StoreIo system();
};

// "No such file or directory (os error 2)"
std::string os_error_text(int err);

class ArtifactStore {
public:
    // `root` is the "artifacts" folder inside the app data folder.
    explicit ArtifactStore(std::filesystem::path root);
    ArtifactStore(std::filesystem::path root, StoreIo io);

    // The one way bytes enter the store. Throws std::runtime_error with the
    // system's error text when the folders or the file cannot be written.
    StoredArtifact store(std::string_view bytes);

    // Moves `file`, whose bytes are known to hash to `known.id`, into the store
    // (by rename, or by copy across file systems). `file` is gone afterwards,
    // also on failure. Throws like store().
    StoredArtifact adopt(const std::filesystem::path& file, const StoredArtifact& known);

    // Creates the root folder (and missing parents) private to the user.
    void ensure_root() const;

    static bool is_artifact_id(std::string_view id);
    static std::string content_id(std::string_view bytes);
    std::filesystem::path path_for(std::string_view id) const;  // id must be valid
    const std::filesystem::path& root() const { return root_; }

private:
    void ensure_folders(const std::filesystem::path& leaf_dir) const;
    // Writes through a same-folder temporary file, flushed, then renamed over `target`.
    void write_into_place(const std::filesystem::path& target, const std::function<int(int fd)>& fill);

    std::filesystem::path root_;
    StoreIo io_;
};

}  // namespace tivoro
