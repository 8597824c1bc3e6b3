#pragma once
// Collects a response body as it arrives: undoes its content codings and, once
// it outgrows the inline limit, streams it into the artifact store (hashed and
// written beside the transfer), so that no body costs more than a few MiB of
// memory whatever its size or its compression ratio.
#include <boost/asio/any_io_executor.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commands/artifacts/artifact_store.h"
#include "commands/http/content_decoding.h"

namespace tivoro::http {

using json = nlohmann::json;

struct ArtifactTarget {
    boost::asio::any_io_executor executor;
    // The engine's folder, which outlives its transfers: a copy per response
    // cost allocations. Null or empty: the app data folder is unknown.
    const std::filesystem::path* root = nullptr;
    bool has_root() const { return root && !root->empty(); }
};

// The error text of a body that the disk has no room for.
inline constexpr const char* kDiskFullText = "Disk full while saving the response body";

class BodySink {
public:
    BodySink() = default;
    BodySink(const BodySink&) = delete;
    BodySink& operator=(const BodySink&) = delete;
    ~BodySink();

    // `content_length` < 0 when unknown.
    void begin(const std::vector<std::string>& content_encodings, std::int64_t content_length, ArtifactTarget target);
    // False on undecodable input or a failed write; error() tells why. May wait
    // while the disk catches up, which bounds what a transfer holds.
    bool write(const char* data, std::size_t n);
    bool finish();

    const std::string& error() const { return error_; }
    std::uint64_t size() const { return size_; }
    bool in_memory() const { return !spill_; }
    // The whole body while it stayed in memory.
    std::string& bytes() { return mem_; }

    // Drops a body that will not be answered; no temporary file is left on return.
    void discard();

    // For a body above the threshold, on the pool: `done` with the artifact
    // reference (or, when the store could not be used from the start, the plain
    // base64 text of the body held in memory), or `failed` with the reason the
    // stored body could not be completed.
    void store_large(std::function<void(json body)> done, std::function<void(std::string error)> failed);

private:
    class Spill;
    void accept(std::string_view decoded);
    void start_spill();
    void chunk(std::string_view d);
    bool hand_off();

    DecoderChain decoders_;
    ArtifactTarget target_;
    std::uint64_t size_ = 0;
    std::string mem_;
    std::string preview_;
    std::string tail_;
    std::shared_ptr<Spill> spill_;
    bool spill_tried_ = false;
    std::string error_;
};

// {truncated, artifactId, fullSize, preview} for a stored body.
json artifact_reference(const StoredArtifact& stored, std::string_view head_bytes);

// The text for a failed write of a body: kDiskFullText for a full disk or quota.
std::string body_write_error(int err);

}  // namespace tivoro::http
