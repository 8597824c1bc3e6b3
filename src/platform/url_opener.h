#pragma once
#include <optional>
#include <string>

namespace tivoro {

// Hands a URL or folder URI to the desktop's default handler (never through a shell).
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // std::nullopt on success, else the system's error text.
    virtual std::optional<std::string> open(const std::string& uri) = 0;
};

}  // namespace tivoro
