#pragma once
// Collects a response body as it arrives: undoes its content codings and, once
// it outgrows the inline limit, hashes it beside the transfer instead of after
// it, so that a body the store already holds costs no second pass.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/strand.hpp>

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

class BodySink {
public:
    BodySink() = default;
    BodySink(const BodySink&) = delete;
    BodySink& operator=(const BodySink&) = delete;
    ~BodySink();

    // `content_length` < 0 when unknown.
    void begin(const std::vector<std::string>& content_encodings, std::int64_t content_length, ArtifactTarget target);
    // False on undecodable input; error() tells why.
    bool write(const char* data, std::size_t n);
    bool finish();

    const std::string& error() const { return error_; }
    std::uint64_t size() const { return size_; }
    bool in_memory() const { return !spill_; }
    // The whole body while it stayed in memory.
    std::string& bytes() { return mem_; }

    // The body's JSON form for a body above the threshold, handed to `done` on
    // the pool: the artifact reference, or the plain base64 text of the whole
    // body when the store cannot take it.
    void store_large(std::function<void(json body)> done);

private:
    struct Spill;
    void accept(std::string_view decoded);
    void start_spill();
    void chunk(std::string_view d);
    void hand_off();
    std::string joined() const;
    std::filesystem::path write_temporary(const std::filesystem::path& dir) const;

    DecoderChain decoders_;
    ArtifactTarget target_;
    std::uint64_t size_ = 0;
    std::string mem_;
    std::string preview_;
    std::vector<std::shared_ptr<const std::string>> chunks_;
    std::string tail_;
    std::shared_ptr<Spill> spill_;
    bool spill_tried_ = false;
    std::string error_;
};

// {truncated, artifactId, fullSize, preview} for a stored body.
json artifact_reference(const StoredArtifact& stored, std::string_view head_bytes);

}  // namespace tivoro::http
