#include "commands/http/body_sink.h"

#include <boost/asio/post.hpp>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "commands/artifacts/artifact_writer.h"
#include "commands/artifacts/codec.h"
#include "commands/http/request_parts.h"
#include "lib/utf8.h"

namespace tivoro::http {

namespace {

constexpr std::size_t kChunk = 1 << 20;
constexpr std::size_t kPreview = 512;
// What one transfer may have waiting for the disk; past it the transfer waits.
constexpr std::size_t kQueued = 4 * kChunk;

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
    static constexpr std::size_t kKept = 8;  // enough for two transfers at full speed
    std::mutex mutex_;
    std::vector<std::string> free_;
};

ChunkPool& chunk_pool() {
    static ChunkPool pool;
    return pool;
}

}  // namespace

std::string body_write_error(int err) {
    if (err == ENOSPC || err == EDQUOT) return kDiskFullText;
    return os_error_text(err);
}

// The pipelined half: chunks are hashed and written on the pool while the
// transfer goes on receiving. At most kQueued bytes wait; a producer that finds
// the queue full waits for the writer, or writes itself when no writer runs
// (the pool may be busy with transfers that wait in the same way).
class BodySink::Spill : public std::enable_shared_from_this<Spill> {
public:
    Spill(boost::asio::any_io_executor ex, const std::filesystem::path& root) : ex_(std::move(ex)), writer_(root) {}

    int open() { return writer_.open(); }

    // Queues `c`; answers the first write error so far (0: none).
    int push(std::string&& c) {
        std::unique_lock lock(m_);
        if (err_) return err_;
        queued_ += c.size();
        queue_.push_back(std::move(c));
        if (!draining_ && !job_posted_) {
            job_posted_ = true;
            boost::asio::post(ex_, [self = shared_from_this()] { self->run_job(); });
        }
        while (queued_ > kQueued && !err_) {
            if (!draining_) drain(lock);
            else cv_.wait(lock);
        }
        return err_;
    }

    // Waits until everything queued is written; answers the first error.
    int settle() {
        std::unique_lock lock(m_);
        while (draining_ || !queue_.empty()) {
            if (!draining_) drain(lock);
            else cv_.wait(lock);
        }
        return err_;
    }

    // Drops the body: what is queued is not written, and the file is gone on return.
    void drop() {
        std::unique_lock lock(m_);
        if (!err_) err_ = ECANCELED;
        while (draining_ || !queue_.empty()) {
            if (!draining_) drain(lock);
            else cv_.wait(lock);
        }
        writer_.discard();
    }

    ArtifactWriter& writer() { return writer_; }

private:
    void run_job() {
        std::unique_lock lock(m_);
        job_posted_ = false;
        if (!draining_) drain(lock);
    }

    void drain(std::unique_lock<std::mutex>& lock) {
        draining_ = true;
        while (!queue_.empty()) {
            std::string c = std::move(queue_.front());
            queue_.pop_front();
            bool skip = err_ != 0;
            lock.unlock();
            int e = skip ? 0 : writer_.append(c);
            std::size_t n = c.size();
            chunk_pool().give(std::move(c));
            lock.lock();
            queued_ -= n;
            if (e && !err_) err_ = e;
            cv_.notify_all();
        }
        if (err_) writer_.discard();
        draining_ = false;
        cv_.notify_all();
    }

    boost::asio::any_io_executor ex_;
    ArtifactWriter writer_;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::string> queue_;
    std::size_t queued_ = 0;
    bool draining_ = false;
    bool job_posted_ = false;
    int err_ = 0;
};

BodySink::~BodySink() {
    chunk_pool().give(std::move(tail_));
    discard();
}

void BodySink::discard() {
    if (spill_) spill_->drop();
    spill_.reset();
}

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
        // Announced as large: to disk from the first byte on.
        start_spill();
    } else if (content_length > 0 && decoders_.empty()) {
        mem_.reserve(static_cast<std::size_t>(std::min<std::int64_t>(content_length, ARTIFACT_THRESHOLD + 1)));
    }
}

bool BodySink::write(const char* data, std::size_t n) {
    if (decoders_.empty()) {
        accept({data, n});
        return error_.empty();
    }
    // Piece by piece: what a small input expands to reaches accept()'s limits as it grows.
    if (!decoders_.feed({data, n}, [this](std::string_view piece) {
            accept(piece);
            return error_.empty();
        })) {
        if (error_.empty()) error_ = "error decoding response body: " + decoders_.error();
        return false;
    }
    return true;
}

bool BodySink::finish() {
    if (!decoders_.finish()) {
        error_ = "error decoding response body: " + decoders_.error();
        return false;
    }
    if (!spill_) return true;
    if (!tail_.empty() && !hand_off()) return false;
    if (size_ <= ARTIFACT_THRESHOLD) {
        // Smaller than announced: it is answered inline after all.
        int err = spill_->settle();
        if (!err) err = spill_->writer().read_back(mem_, static_cast<std::size_t>(size_));
        discard();
        if (err) {
            error_ = body_write_error(err);
            return false;
        }
    }
    return true;
}

void BodySink::accept(std::string_view d) {
    if (d.empty() || !error_.empty()) return;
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
    while (!d.empty() && error_.empty()) {
        std::size_t take = std::min(kChunk - tail_.size(), d.size());
        tail_.append(d.substr(0, take));
        d.remove_prefix(take);
        if (tail_.size() == kChunk) hand_off();
    }
}

void BodySink::start_spill() {
    spill_tried_ = true;
    if (!target_.has_root() || !target_.executor) return;
    auto spill = std::make_shared<Spill>(target_.executor, *target_.root);
    if (int err = spill->open()) {
        // A full disk ends the transfer; a store that cannot be used otherwise
        // leaves the body in memory, answered as base64.
        if (err == ENOSPC || err == EDQUOT) error_ = kDiskFullText;
        return;
    }
    spill_ = std::move(spill);
    tail_ = chunk_pool().take();
    if (!mem_.empty()) {
        std::string held = std::move(mem_);
        mem_ = std::string();
        chunk(held);
    }
}

bool BodySink::hand_off() {
    std::string full = std::move(tail_);
    tail_ = chunk_pool().take();
    if (int err = spill_->push(std::move(full))) {
        error_ = body_write_error(err);
        return false;
    }
    return true;
}

void BodySink::store_large(std::function<void(json body)> done, std::function<void(std::string error)> failed) {
    if (!spill_) {
        // The store could not take the body as it came: as one plain base64 text.
        boost::asio::post(target_.executor, [this, done] {
            if (target_.has_root()) {
                try {
                    auto stored = ArtifactStore(*target_.root).store(mem_);
                    return done(artifact_reference(stored, mem_));
                } catch (const std::exception&) {
                }
            }
            done(json(base64::encode(mem_)));
        });
        return;
    }
    boost::asio::post(target_.executor, [this, spill = spill_, done, failed] {
        if (int err = spill->settle()) return failed(body_write_error(err));
        try {
            done(artifact_reference(spill->writer().commit(), preview_));
        } catch (const std::exception& e) {
            failed(e.what());
        }
    });
}

}  // namespace tivoro::http
