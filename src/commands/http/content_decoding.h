#pragma once
// Streaming decoders for the content codings a response may carry.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tivoro::http {

class Decoder {
public:
    virtual ~Decoder() = default;
    // Appends what `in` decodes to onto `out`; false on corrupt input (see error()).
    virtual bool feed(std::string_view in, std::string& out) = 0;
    // The input has ended; false when it ended inside a compressed stream.
    virtual bool finish(std::string& out) = 0;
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
    bool feed(std::string_view in, std::string& out);
    bool finish(std::string& out);
    std::string error() const;

private:
    bool run(std::size_t stage, std::string_view in, std::string& out, bool last);
    std::vector<std::unique_ptr<Decoder>> stages_;  // outermost coding first
    std::vector<std::string> scratch_;
    std::string error_;
};

}  // namespace tivoro::http
