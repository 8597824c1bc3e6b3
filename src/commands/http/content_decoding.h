#pragma once
// Streaming decoders for the content codings a response may carry.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tivoro::http {

using DecodedSink = std::function<bool(std::string_view)>;

class Decoder {
public:
    virtual ~Decoder() = default;
    // Hands what `in` decodes to on to `sink` in bounded pieces; false on
    // corrupt input (see error()) or when `sink` answers false.
    virtual bool feed(std::string_view in, const DecodedSink& sink) = 0;
    // The input has ended; false when it ended inside a compressed stream.
    virtual bool finish() = 0;
    const std::string& error() const { return error_; }

protected:
    std::string error_;
};

// gzip (and x-gzip), deflate (zlib or raw) and br, applied in the order the
// Content-Encoding values list them. Empty when there is nothing to undo, or
// when a coding is not one of these (the body is then kept as it came).
class DecoderChain {
public:
    static DecoderChain for_codings(const std::vector<std::string>& content_encoding_values);
    bool empty() const { return stages_.empty(); }
    // Appends what `in` decodes to onto `out`; false on corrupt input (see error()).
    bool feed(std::string_view in, std::string& out);
    // The same, handing the decoded bytes on in pieces of at most 64 KiB as they
    // come: a small input may stand for gigabytes. `sink` answers false to stop.
    bool feed(std::string_view in, const DecodedSink& sink);
    // The input has ended; false when it ended inside a compressed stream.
    bool finish();
    std::string error() const;

private:
    bool run(std::size_t stage, std::string_view in, const DecodedSink& sink);
    std::vector<std::unique_ptr<Decoder>> stages_;  // outermost coding first
    std::string error_;
};

}  // namespace tivoro::http
