#pragma once
// A sharded hash map keyed by text. Each shard has its own reader-writer lock,
// held only for the one lookup, insert or removal: never across a wait.
#include <array>
#include <functional>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace tivoro {

template <typename V, std::size_t Shards = 16>
class ConcurrentMap {
public:
    // Inserts or replaces; answers the value that was there before, if any.
    std::optional<V> insert(const std::string& key, V value) {
        auto& s = shard(key);
        std::unique_lock lock(s.mutex);
        auto it = s.items.find(key);
        if (it == s.items.end()) {
            s.items.emplace(key, std::move(value));
            return std::nullopt;
        }
        std::optional<V> old(std::move(it->second));
        it->second = std::move(value);
        return old;
    }

    std::optional<V> get(const std::string& key) const {
        const auto& s = shard(key);
        std::shared_lock lock(s.mutex);
        auto it = s.items.find(key);
        if (it == s.items.end()) return std::nullopt;
        return it->second;
    }

    std::optional<V> remove(const std::string& key) {
        auto& s = shard(key);
        std::unique_lock lock(s.mutex);
        auto it = s.items.find(key);
        if (it == s.items.end()) return std::nullopt;
        std::optional<V> old(std::move(it->second));
        s.items.erase(it);
        return old;
    }

    // Removes the entry only while `pred` holds for it (e.g. it is still the caller's own).
    std::optional<V> remove_if(const std::string& key, const std::function<bool(const V&)>& pred) {
        auto& s = shard(key);
        std::unique_lock lock(s.mutex);
        auto it = s.items.find(key);
        if (it == s.items.end() || !pred(it->second)) return std::nullopt;
        std::optional<V> old(std::move(it->second));
        s.items.erase(it);
        return old;
    }

    bool contains(const std::string& key) const { return get(key).has_value(); }

    std::size_t size() const {
        std::size_t n = 0;
        for (const auto& s : shards_) {
            std::shared_lock lock(s.mutex);
            n += s.items.size();
        }
        return n;
    }

    std::vector<std::string> keys() const {
        std::vector<std::string> out;
        for (const auto& s : shards_) {
            std::shared_lock lock(s.mutex);
            for (const auto& [k, _] : s.items) out.push_back(k);
        }
        return out;
    }

private:
    struct Shard {
        mutable std::shared_mutex mutex;
        std::unordered_map<std::string, V> items;
    };
    Shard& shard(const std::string& key) { return shards_[std::hash<std::string>{}(key) % Shards]; }
    const Shard& shard(const std::string& key) const { return shards_[std::hash<std::string>{}(key) % Shards]; }
    std::array<Shard, Shards> shards_;
};

}  // namespace tivoro
