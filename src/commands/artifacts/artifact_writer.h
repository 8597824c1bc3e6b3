#pragma once
// Streams bytes into the store as they come: each piece is hashed and written
// to a private temporary file in the store's folder, which is renamed to its
// content id once complete, so a body of any size costs no more memory than
// the piece in hand. A writer that is not committed leaves nothing behind.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "commands/artifacts/artifact_store.h"

namespace tivoro {

// Temporary files of writers start with this; nothing else in the store does.
inline constexpr std::string_view kIncomingPrefix = ".incoming-";

class ArtifactWriter {
public:
    // `root` is the store's "artifacts" folder.
    explicit ArtifactWriter(std::filesystem::path root);
    ~ArtifactWriter();
    ArtifactWriter(const ArtifactWriter&) = delete;
    ArtifactWriter& operator=(const ArtifactWriter&) = delete;

    // Creates the folder and the temporary file. Answers 0 or an errno value.
    int open();
    // Hashes and writes all of `bytes`. Answers 0 or an errno value; after a
    // failure the temporary file is already gone.
    int append(std::string_view bytes);
    // Reads the first `n` bytes written back (for a body that turned out small).
    int read_back(std::string& out, std::size_t n) const;
    // Moves the file under its content id (nothing is written when the store
    // holds that content already). Throws std::runtime_error with the
    // system's text; the temporary file is gone either way.
    StoredArtifact commit();
    // Drops what was written.
    void discard();

    std::uint64_t size() const { return size_; }
    const std::filesystem::path& temp_path() const { return temp_; }

private:
    ArtifactStore store_;
    std::filesystem::path temp_;
    int fd_ = -1;
    Sha256 hash_;
    std::uint64_t size_ = 0;
};

}  // namespace tivoro
