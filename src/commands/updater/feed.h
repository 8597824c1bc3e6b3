#pragma once
// The release feed: where it is, what it says, and whether it offers anything newer.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tivoro::updater {

inline constexpr const char* kTarget = "linux";
const char* current_arch();

// -1, 0 or 1; std::nullopt when either is not a version ("1.2.3", "v1.2.3-beta.1+b5").
std::optional<int> compare_versions(const std::string& a, const std::string& b);

// base + "/releases/{{target}}/{{arch}}/latest.json" with the placeholders kept,
// or the failure text.
struct Endpoint {
    std::string url;
};
std::variant<Endpoint, std::string> build_endpoint(const std::optional<std::string>& env_base,
                                                   const std::string& default_base);
std::string fill_endpoint(const std::string& endpoint, const std::string& target, const std::string& arch);

struct Offer {
    std::string version, notes, url, signature;
};
struct UpToDate {};
using FeedAnswer = std::variant<UpToDate, Offer, std::string>;

// `platforms` are the keys to look for in order ("linux-x86_64", ...).
FeedAnswer read_feed(const std::string& body, const std::string& current_version,
                     const std::vector<std::string>& platforms);

// {bytesPerSecond, percent, total, transferred}
nlohmann::json progress_payload(std::uint64_t transferred, std::uint64_t total);

}  // namespace tivoro::updater
