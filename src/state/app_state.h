#pragma once
// The host's one shared state, created at start-up and alive until exit.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "state/concurrent_map.h"

namespace tivoro {

// Fires at most once; whoever fires first wins.
class CancelSignal {
public:
    void fire() {
        std::function<void()> cb;
        {
            std::lock_guard lock(mutex_);
            if (fired_) return;
            fired_ = true;
            cb = std::move(on_fire_);
        }
        if (cb) cb();
    }
    bool fired() const {
        std::lock_guard lock(mutex_);
        return fired_;
    }
    // Runs `cb` on fire, or at once when already fired.
    void on_fire(std::function<void()> cb) {
        {
            std::lock_guard lock(mutex_);
            if (!fired_) {
                on_fire_ = std::move(cb);
                return;
            }
        }
        cb();
    }

private:
    mutable std::mutex mutex_;
    bool fired_ = false;
    std::function<void()> on_fire_;
};

using CancelHandle = std::shared_ptr<CancelSignal>;

struct ArtifactSession;  // defined by the artifact store

// What the start-up artifact scan found: kept so that a page which starts
// listening after the scan's event can still ask for it.
class ArtifactScanReport {
public:
    // The first report wins; later ones are ignored.
    void set(std::vector<std::string> names) {
        std::lock_guard lock(mutex_);
        if (!names_) names_ = std::move(names);
    }
    // None until the scan has run.
    std::optional<std::vector<std::string>> get() const {
        std::lock_guard lock(mutex_);
        return names_;
    }

private:
    mutable std::mutex mutex_;
    std::optional<std::vector<std::string>> names_;
};

struct AppState {
    ConcurrentMap<CancelHandle> active_requests;
    ConcurrentMap<CancelHandle> graphql_subscriptions;
    ConcurrentMap<std::shared_ptr<ArtifactSession>> artifact_sessions;
    ArtifactScanReport artifact_scan;
    std::atomic<bool> update_ready{false};
    std::atomic<bool> update_in_progress{false};
};

}  // namespace tivoro
