#pragma once
// The host's one shared state, created at start-up and alive until exit.
#include <atomic>
#include <functional>
#include <memory>
#include <string>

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

struct AppState {
    ConcurrentMap<CancelHandle> active_requests;
    ConcurrentMap<CancelHandle> graphql_subscriptions;
    ConcurrentMap<std::shared_ptr<ArtifactSession>> artifact_sessions;
    std::atomic<bool> update_ready{false};
    std::atomic<bool> update_in_progress{false};
};

}  // namespace tivoro
