#include "commands/http/body_sink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/post.hpp>
#include <cerrno>
#include <mutex>
#include <random>

#include "commands/artifacts/codec.h"
#include "commands/http/request_parts.h"
#include "lib/utf8.h"

namespace tivoro::http {

namespace {

constexpr std::size_t kChunk = 1 << 20;
constexpr std::size_t kPreview = 512;

int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

std::string random_name() {
    thread_local std::mt19937_64 gen{std::random_device{}()};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string s = ".incoming-";
    auto v = gen();
    for (int i = 0; i < 16; ++i, v >>= 4) s += kHex[v & 15];
    return s;
}

// Chunk buffers of large bodies, kept for the next large body: fresh memory
// of that size costs a page fault per page, more than receiving it.
class ChunkPool {
public:
    std::string take() {
        {
            std::lock_guard lock(mutex_);
            if (!free_.empty()) {
                std::string s = std::move(free_.back());
                free_.pop_back();
                return s;
            }
        }
        std::string s;
        s.reserve(kChunk);
        return s;
    }
    void give(std::string&& s) {
        if (s.capacity() < kChunk) return;
        s.clear();
        std::lock_guard lock(mutex_);
        if (free_.size() < kKept) free_.push_back(std::move(s));
    }

private:
    static constexpr std::size_t kKept = 32;  // 32 MiB at most
    std::mutex mutex_;
    std::vector<std::string> free_;
};

ChunkPool& chunk_pool() {
    static ChunkPool pool;
    return pool;
}

}  // namespace

// The pipelined half: chunks are hashed on a strand of the pool while the
// transfer goes on receiving, so the id is known soon after the last byte.
struct BodySink::Spill {
    explicit Spill(const boost::asio::any_io_executor& ex) : strand(boost::asio::make_strand(ex)) {}
    boost::asio::strand<boost::asio::any_io_executor> strand;
    Sha256 hash;
};

BodySink::~BodySink() { chunk_pool().give(std::move(tail_)); }

json artifact_reference(const StoredArtifact& stored, std::string_view head_bytes) {
    return {{"truncated", true},
            {"artifactId", stored.id},
            {"fullSize", stored.size},
            {"preview", utf8_lossy(head_bytes.substr(0, kPreview))}};
}

void BodySink::begin(const std::vector<std::string>& content_encodings, std::int64_t content_length,
                     ArtifactTarget target) {
    decoders_ = DecoderChain::for_codings(content_encodings);
    target_ = std::move(target);
    if (content_length > static_cast<std::int64_t>(ARTIFACT_THRESHOLD) && decoders_.empty()) {
        // Announced as large: hashed from the first byte on.
        start_spill();
    } else if (content_length > 0 && decoders_.empty()) {
        mem_.reserve(static_cast<std::size_t>(std::min<std::int64_t>(content_length, ARTIFACT_THRESHOLD + 1)));
    }
}

bool BodySink::write(const char* data, std::size_t n) {
    if (decoders_.empty()) {
        accept({data, n});
        return true;
    }
    // Piece by piece: what a small input expands to reaches accept()'s limits as it grows.
    if (!decoders_.feed({data, n}, [this](std::string_view piece) {
            accept(piece);
            return true;
        })) {
        error_ = "error decoding response body: " + decoders_.error();
        return false;
    }
    return true;
}

bool BodySink::finish() {
    if (!decoders_.finish()) {
        error_ = "error decoding response body: " + decoders_.error();
        return false;
    }
    if (spill_ && !tail_.empty()) hand_off();
    if (spill_ && size_ <= ARTIFACT_THRESHOLD) {
        // Smaller than announced: it is answered inline after all.
        mem_ = joined();
        chunks_.clear();
        spill_.reset();
    }
    return true;
}

void BodySink::accept(std::string_view d) {
    if (d.empty()) return;
    size_ += d.size();
    if (!spill_) {
        mem_.append(d);
        if (mem_.size() > ARTIFACT_THRESHOLD && !spill_tried_) start_spill();
        return;
    }
    chunk(d);
}

void BodySink::chunk(std::string_view d) {
    if (preview_.size() < kPreview) preview_.append(d.substr(0, kPreview - preview_.size()));
    while (!d.empty()) {
        std::size_t take = std::min(kChunk - tail_.size(), d.size());
        tail_.append(d.substr(0, take));
        d.remove_prefix(take);
        if (tail_.size() == kChunk) hand_off();
    }
}

void BodySink::start_spill() {
    spill_tried_ = true;
    if (!target_.has_root() || !target_.executor) return;
    spill_ = std::make_shared<Spill>(target_.executor);
    tail_ = chunk_pool().take();
    if (!mem_.empty()) {
        std::string held = std::move(mem_);
        mem_ = std::string();
        chunk(held);
    }
}

void BodySink::hand_off() {
    auto chunk = std::shared_ptr<const std::string>(new std::string(std::move(tail_)), [](const std::string* s) {
        chunk_pool().give(std::move(*const_cast<std::string*>(s)));
        delete s;
    });
    tail_ = chunk_pool().take();
    chunks_.push_back(chunk);
    boost::asio::post(spill_->strand, [spill = spill_, chunk] { spill->hash.update(*chunk); });
}

std::string BodySink::joined() const {
    std::string all;
    all.reserve(size_);
    for (const auto& c : chunks_) all += *c;
    return all;
}

void BodySink::store_large(std::function<void(json body)> done) {
    // Runs where the store cannot be used: the body as one plain base64 text.
    auto fallback = [done](std::string_view bytes) { done(json(base64::encode(bytes))); };

    if (!spill_) {
        boost::asio::post(target_.executor, [this, done, fallback] {
                              if (!target_.has_root()) return fallback(mem_);
                              try {
                                  auto stored = ArtifactStore(*target_.root).store(mem_);
                                  done(artifact_reference(stored, mem_));
                              } catch (const std::exception&) {
                                  fallback(mem_);
                              }
                          });
        return;
    }
    // Queued behind every chunk, so the hash is complete here.
    boost::asio::post(spill_->strand, [this, done, fallback] {
        try {
            ArtifactStore store(*target_.root);
            StoredArtifact known{spill_->hash.hex(), size_};
            const auto target = store.path_for(known.id);
            struct stat st{};
            if (::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                static_cast<std::uint64_t>(st.st_size) == known.size) {
                // The same content is already there: nothing is written twice.
                return done(artifact_reference(known, preview_));
            }
            store.ensure_root();
            auto temp = write_temporary(*target_.root);
            auto stored = store.adopt(temp, known);
            return done(artifact_reference(stored, preview_));
        } catch (const std::exception&) {
        }
        std::string all = joined();
        try {
            auto stored = ArtifactStore(*target_.root).store(all);
            done(artifact_reference(stored, all));
        } catch (const std::exception&) {
            fallback(all);
        }
    });
}

// The chunks in a new private file beside the store's folders, flushed to disk.
std::filesystem::path BodySink::write_temporary(const std::filesystem::path& dir) const {
    std::filesystem::path temp;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        temp = dir / random_name();
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && (errno != EEXIST || attempt >= 8)) throw std::runtime_error(os_error_text(errno));
    }
    int err = 0;
    for (const auto& c : chunks_)
        if (!err) err = write_all(fd, *c);
    if (!err && ::fdatasync(fd) != 0) err = errno;
    if (::close(fd) != 0 && !err) err = errno;
    if (err) {
        ::unlink(temp.c_str());
        throw std::runtime_error(os_error_text(err));
    }
    return temp;
}

}  // namespace tivoro::http
