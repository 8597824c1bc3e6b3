/*
 * Undoes the content codings of a response body piece by piece. A chain is built from the
 * Content-Encoding values, and each stage's output goes straight into the next stage's feed(), the
 * last one's into the caller's sink. A false from the sink travels back through the stages and
 * stops the work. feed() is called as long as input comes, then finish() once, which tells a
 * complete stream from one cut short.
 */
#include "commands/http/content_decoding.h"

#include <brotli/decode.h>
#include <zlib.h>

#include "commands/http/request_parts.h"

namespace tivoro::http {

namespace {

// Each step's output goes on before the next is made, so what one input piece
// expands to is never held whole.
constexpr std::size_t kOutStep = 64 * 1024;
constexpr const char* kStopped = "decoding stopped by its receiver";

class ZlibDecoder : public Decoder {
public:
    enum class Kind { gzip, deflate };
    // The window bits choose the wrapper zlib expects: with 16 added a gzip header and trailer,
    // the plain value a zlib one, and the negative value used in inflate_some() none.
    explicit ZlibDecoder(Kind kind) : kind_(kind) { init(kind == Kind::gzip ? 16 + MAX_WBITS : MAX_WBITS); }
    ~ZlibDecoder() override { inflateEnd(&zs_); }

    bool feed(std::string_view in, const DecodedSink& sink) override {
        if (ended_ || in.empty()) return true;
        if (between_members_) {
            // Another gzip member may follow; anything else after the end is ignored.
            if (static_cast<unsigned char>(in[0]) != 0x1f) {
                ended_ = true;
                return true;
            }
            between_members_ = false;
            inflateReset(&zs_);
        }
        // Input is kept until the first output byte appears, because a wrong guess about the
        // wrapper may show only after several calls. If the first call brings a single byte, the
        // raw retry needs that byte too.
        if (kind_ == Kind::deflate && zs_.total_out == 0 && !raw_) seen_.append(in);
        return inflate_some(in, sink);
    }

    bool finish() override {
        // No input at all counts as complete, as does an end right after a gzip member. Input that
        // stopped before the stream's own end was cut short.
        if (ended_ || between_members_ || !fed_) return true;
        error_ = kind_ == Kind::gzip ? "unexpected end of gzip stream" : "unexpected end of deflate stream";
        return false;
    }

private:
    void init(int bits) {
        zs_ = z_stream{};
        inflateInit2(&zs_, bits);
    }

    bool inflate_some(std::string_view in, const DecodedSink& sink) {
        fed_ = true;
        zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        zs_.avail_in = static_cast<uInt>(in.size());
        buf_.resize(kOutStep);
        for (;;) {
            zs_.next_out = reinterpret_cast<Bytef*>(buf_.data());
            zs_.avail_out = static_cast<uInt>(kOutStep);
            int rc = inflate(&zs_, Z_NO_FLUSH);
            std::size_t made = kOutStep - zs_.avail_out;
            if (made && !sink({buf_.data(), made})) {
                error_ = kStopped;
                return false;
            }
            if (rc == Z_STREAM_END) {
                // gzip allows several members one after another.
                if (kind_ == Kind::gzip) {
                    // With the input used up it is still open whether another member follows; the
                    // first byte of the next feed() decides.
                    if (zs_.avail_in == 0) {
                        between_members_ = true;
                        return true;
                    }
                    if (zs_.next_in[0] == 0x1f) {
                        inflateReset(&zs_);
                        continue;
                    }
                }
                ended_ = true;
                return true;
            }
            if (rc == Z_DATA_ERROR && kind_ == Kind::deflate && !raw_ && zs_.total_out == 0) {
                // Some servers send a raw deflate stream without the zlib wrapper.
                raw_ = true;
                inflateEnd(&zs_);
                init(-MAX_WBITS);
                // The replay starts at the first byte and includes the current `in`, which feed()
                // has appended to seen_. It moves into a local because the recursive call reads
                // from it. raw_ is set by now, so the retry happens once at most.
                std::string again = std::move(seen_);
                seen_.clear();
                return inflate_some(again, sink);
            }
            // Output that ends exactly at 64 KiB leaves avail_out at 0 and brings the loop round
            // once more. With no input left zlib then answers Z_BUF_ERROR, which here means that
            // nothing is pending.
            if (rc == Z_BUF_ERROR && zs_.avail_in == 0) return true;
            if (rc != Z_OK) {
                error_ = std::string("invalid ") + (kind_ == Kind::gzip ? "gzip" : "deflate") + " data" +
                         (zs_.msg ? std::string(": ") + zs_.msg : std::string());
                return false;
            }
            if (zs_.avail_in == 0 && zs_.avail_out != 0) return true;
        }
    }

    Kind kind_;
    z_stream zs_{};
    bool raw_ = false, ended_ = false, fed_ = false, between_members_ = false;
    std::string seen_;
    std::string buf_;
};

// Works like ZlibDecoder, but without a second wrapper to try or further members: what follows the
// end of the stream is ignored.
class BrotliDecoder : public Decoder {
public:
    BrotliDecoder() : state_(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr)) {}
    ~BrotliDecoder() override { BrotliDecoderDestroyInstance(state_); }

    bool feed(std::string_view in, const DecodedSink& sink) override {
        if (ended_ || in.empty()) return true;
        fed_ = true;
        std::size_t avail_in = in.size();
        const auto* next_in = reinterpret_cast<const uint8_t*>(in.data());
        buf_.resize(kOutStep);
        for (;;) {
            std::size_t avail_out = kOutStep;
            auto* next_out = reinterpret_cast<uint8_t*>(buf_.data());
            auto rc = BrotliDecoderDecompressStream(state_, &avail_in, &next_in, &avail_out, &next_out, nullptr);
            std::size_t made = kOutStep - avail_out;
            if (made && !sink({buf_.data(), made})) {
                error_ = kStopped;
                return false;
            }
            if (rc == BROTLI_DECODER_RESULT_SUCCESS) {
                ended_ = true;
                return true;
            }
            if (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) return true;
            if (rc == BROTLI_DECODER_RESULT_ERROR) {
                error_ = std::string("invalid br data: ") +
                         BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state_));
                return false;
            }
        }
    }

    bool finish() override {
        if (ended_ || !fed_) return true;
        error_ = "unexpected end of br stream";
        return false;
    }

private:
    BrotliDecoderState* state_;
    bool ended_ = false, fed_ = false;
    std::string buf_;
};

}  // namespace

// Several header values and the comma lists within them are read as one list. The values "gzip"
// and "br, identity" give the stages br, gzip. One unknown name empties the chain even beside
// known ones.
DecoderChain DecoderChain::for_codings(const std::vector<std::string>& values) {
    std::vector<std::string> codings;
    for (const auto& v : values) {
        std::size_t start = 0;
        while (start <= v.size()) {
            auto comma = v.find(',', start);
            auto piece = std::string_view(v).substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            while (!piece.empty() && (piece.front() == ' ' || piece.front() == '\t')) piece.remove_prefix(1);
            while (!piece.empty() && (piece.back() == ' ' || piece.back() == '\t')) piece.remove_suffix(1);
            if (!piece.empty()) codings.push_back(lower(piece));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
    DecoderChain chain;
    // The last coding applied is the first to undo.
    for (auto it = codings.rbegin(); it != codings.rend(); ++it) {
        if (*it == "identity") continue;
        if (*it == "gzip" || *it == "x-gzip") chain.stages_.push_back(std::make_unique<ZlibDecoder>(ZlibDecoder::Kind::gzip));
        else if (*it == "deflate") chain.stages_.push_back(std::make_unique<ZlibDecoder>(ZlibDecoder::Kind::deflate));
        else if (*it == "br") chain.stages_.push_back(std::make_unique<BrotliDecoder>());
        else return DecoderChain{};
    }
    return chain;
}

// Needs at least one stage, which feed() makes sure of. A piece is driven down to the sink before
// the stage makes its next one, so the output buffers grow with the number of stages and not with
// the body.
bool DecoderChain::run(std::size_t stage, std::string_view in, const DecodedSink& sink) {
    bool ok = stage + 1 == stages_.size()
                  ? stages_[stage]->feed(in, sink)
                  : stages_[stage]->feed(in, [&](std::string_view piece) { return run(stage + 1, piece, sink); });
    // An inner stage's failure was recorded where it happened.
    if (!ok && error_.empty()) error_ = stages_[stage]->error();
    return ok;
}

bool DecoderChain::feed(std::string_view in, const DecodedSink& sink) {
    if (stages_.empty()) return sink(in);
    return run(0, in, sink);
}

bool DecoderChain::feed(std::string_view in, std::string& out) {
    return feed(in, [&out](std::string_view piece) {
        out.append(piece);
        return true;
    });
}

// Finishing yields no bytes: every decoder hands its output on as it makes it.
bool DecoderChain::finish() {
    for (const auto& stage : stages_)
        if (!stage->finish()) {
            error_ = stage->error();
            return false;
        }
    return true;
}

std::string DecoderChain::error() const { return error_; }

}  // namespace tivoro::http
