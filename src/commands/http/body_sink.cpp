#include "commands/http/body_sink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/post.hpp>
#include <cerrno>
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

}  // namespace

// The pipelined half: chunks are hashed and written on a strand of the pool
// while the transfer goes on receiving.
struct BodySink::Spill {
    explicit Spill(const boost::asio::any_io_executor& ex) : strand(boost::asio::make_strand(ex)) {}
    ~Spill() {
        if (fd >= 0) ::close(fd);
        if (!temp.empty()) ::unlink(temp.c_str());
    }
    void consume(const std::string& chunk) {
        if (err) return;
        hash.update(chunk);
        err = write_all(fd, chunk);
    }
    boost::asio::strand<boost::asio::any_io_executor> strand;
    int fd = -1;
    std::filesystem::path temp;
    Sha256 hash;
    int err = 0;
};

BodySink::~BodySink() = default;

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
    if (content_length > 0 && decoders_.empty())
        mem_.reserve(static_cast<std::size_t>(std::min<std::int64_t>(content_length, ARTIFACT_THRESHOLD + 1)));
}

bool BodySink::write(const char* data, std::size_t n) {
    if (decoders_.empty()) {
        accept({data, n});
        return true;
    }
    decoded_.clear();
    if (!decoders_.feed({data, n}, decoded_)) {
        error_ = "error decoding response body: " + decoders_.error();
        return false;
    }
    accept(decoded_);
    return true;
}

bool BodySink::finish() {
    if (!decoders_.empty()) {
        decoded_.clear();
        if (!decoders_.finish(decoded_)) {
            error_ = "error decoding response body: " + decoders_.error();
            return false;
        }
        accept(decoded_);
    }
    if (spill_ && !tail_.empty()) hand_off();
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
    tail_.append(d);
    if (tail_.size() >= kChunk) hand_off();
}

void BodySink::start_spill() {
    spill_tried_ = true;
    if (target_.root.empty() || !target_.executor) return;
    try {
        ArtifactStore(target_.root).ensure_root();
    } catch (const std::exception&) {
        return;  // the whole body stays in memory; storing it later reports the failure
    }
    auto spill = std::make_shared<Spill>(target_.executor);
    for (int attempt = 0; spill->fd < 0 && attempt < 8; ++attempt) {
        spill->temp = target_.root / random_name();
        spill->fd = ::open(spill->temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (spill->fd < 0 && errno != EEXIST) break;
    }
    if (spill->fd < 0) {
        spill->temp.clear();
        return;
    }
    spill_ = std::move(spill);
    preview_ = mem_.substr(0, kPreview);
    tail_ = std::move(mem_);
    mem_ = std::string();
    hand_off();
}

void BodySink::hand_off() {
    auto chunk = std::make_shared<const std::string>(std::move(tail_));
    tail_ = std::string();
    tail_.reserve(kChunk + 64 * 1024);
    chunks_.push_back(chunk);
    boost::asio::post(spill_->strand, [spill = spill_, chunk] { spill->consume(*chunk); });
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
                              if (target_.root.empty()) return fallback(mem_);
                              try {
                                  auto stored = ArtifactStore(target_.root).store(mem_);
                                  done(artifact_reference(stored, mem_));
                              } catch (const std::exception&) {
                                  fallback(mem_);
                              }
                          });
        return;
    }
    // Queued behind every chunk, so the hash and the file are complete here.
    boost::asio::post(spill_->strand, [this, done, fallback] {
        Spill& s = *spill_;
        if (!s.err) {
            try {
                ArtifactStore store(target_.root);
                StoredArtifact known{s.hash.hex(), size_};
                const auto target = store.path_for(known.id);
                struct stat st{};
                if (::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                    static_cast<std::uint64_t>(st.st_size) == known.size) {
                    // The same content is already there: nothing is written twice.
                    return done(artifact_reference(known, preview_));
                }
                if (::fdatasync(s.fd) != 0) throw std::runtime_error("fdatasync");
                ::close(s.fd);
                s.fd = -1;
                auto stored = store.adopt(s.temp, known);
                s.temp.clear();
                return done(artifact_reference(stored, preview_));
            } catch (const std::exception&) {
            }
        }
        std::string all = joined();
        try {
            auto stored = ArtifactStore(target_.root).store(all);
            done(artifact_reference(stored, all));
        } catch (const std::exception&) {
            fallback(all);
        }
    });
}

}  // namespace tivoro::http
