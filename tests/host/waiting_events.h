/*
 * Collects delivered events with their payloads parsed, and lets a test block until the events so
 * far meet a condition. deliver appends under the mutex and wakes the waiters, which then check
 * the whole list again. Events are never removed, so one that came before the wait began still
 * counts.
 */
#pragma once
// An event sink whose events a test can wait for.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ipc/events.h"

namespace tivoro::testing {

struct Event {
    std::string name;
    nlohmann::json payload;
};

class WaitingEvents : public EventSink {
public:
    void deliver(const std::string& name, const std::string& payload) override {
        std::lock_guard lock(mutex_);
        // Throws into the sender if the payload isn't valid JSON.
        events_.push_back({name, nlohmann::json::parse(payload)});
        cv_.notify_all();
    }
    std::vector<Event> all() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<Event> named(const std::string& name) const {
        std::vector<Event> out;
        // Works on the copy from all(), so the mutex is free during the loop.
        for (auto& e : all())
            if (e.name == name) out.push_back(e);
        return out;
    }
    // Waits until `done` holds for the events so far; answers whether it did in time.
    bool wait(const std::function<bool(const std::vector<Event>&)>& done,
              std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
        std::unique_lock lock(mutex_);
        // `done` runs with the mutex held, so it must not call all() or named().
        return cv_.wait_for(lock, timeout, [&] { return done(events_); });
    }
    bool wait_count(const std::string& name, std::size_t n,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
        return wait(
            [&](const std::vector<Event>& es) {
                std::size_t c = 0;
                for (auto& e : es) c += e.name == name;
                // More than n events also satisfy the wait; a test for an exact count has to check
                // named() afterwards.
                return c >= n;
            },
            timeout);
    }

private:
    mutable std::mutex mutex_;
    // Mutable, like the mutex, so that the const wait methods can use it.
    mutable std::condition_variable cv_;
    std::vector<Event> events_;
};

}  // namespace tivoro::testing
