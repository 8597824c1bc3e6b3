/*
 * Replaces the main thread, window, URL opener and event sink, so that host tests run without a
 * desktop. The window and the opener keep their state in public fields, which a test sets
 * beforehand to inject failures and reads afterwards; they take no lock. RecordingEvents does
 * lock, so events may be delivered on one thread and read on another. AwaitedReply turns the
 * callback of a command into a future that the test can block on.
 */
#pragma once
// In-memory stand-ins for the platform, for host tests.
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ipc/command.h"
#include "ipc/events.h"
#include "platform/main_thread.h"
#include "platform/url_opener.h"
#include "platform/window.h"

namespace tivoro::testing {

// Runs posted work inline: the test thread plays the UI thread.
class InlineMainThread : public MainThread {
public:
    // fn has finished when post returns, and it runs on whichever thread called post. A caller
    // must not hold a lock that fn takes as well.
    void post(std::function<void()> fn) override { fn(); }
};

class FakeWindow : public MainWindow {
public:
    bool present = true, maximized = false, fullscreen = false, minimized = false, closed = false;
    // Makes is_maximized and is_fullscreen answer nullopt, meaning the state is unknown.
    bool fail_question = false;
    // While set, each change returns this text and leaves the window's fields as they were.
    std::optional<std::string> fail_change;
    bool exists() const override { return present; }
    std::optional<bool> is_maximized() const override {
        if (fail_question) return std::nullopt;
        return maximized;
    }
    std::optional<std::string> set_maximized(bool on) override {
        if (fail_change) return fail_change;
        maximized = on;
        return std::nullopt;
    }
    std::optional<std::string> minimize() override {
        if (fail_change) return fail_change;
        minimized = true;
        return std::nullopt;
    }
    std::optional<std::string> close() override {
        if (fail_change) return fail_change;
        closed = true;
        // A closed window no longer exists, so exists() turns false along with it.
        present = false;
        return std::nullopt;
    }
    std::optional<bool> is_fullscreen() const override {
        if (fail_question) return std::nullopt;
        return fullscreen;
    }
    std::optional<std::string> set_fullscreen(bool on) override {
        if (fail_change) return fail_change;
        fullscreen = on;
        return std::nullopt;
    }
};

class FakeUrlOpener : public UrlOpener {
public:
    std::vector<std::string> opened;
    std::optional<std::string> fail;
    std::optional<std::string> open(const std::string& uri) override {
        // A failed open is not recorded in `opened`.
        if (fail) return fail;
        opened.push_back(uri);
        return std::nullopt;
    }
};

class RecordingEvents : public EventSink {
public:
    void deliver(const std::string& name, const std::string& payload) override {
        std::lock_guard lock(mutex_);
        events_.emplace_back(name, payload);
    }
    std::vector<std::pair<std::string, std::string>> events() const {
        std::lock_guard lock(mutex_);
        // Returns a copy, so the caller can walk it without the lock while more events arrive.
        return events_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> events_;
};

struct Answer {
    bool ok;
    std::string text;  // the JSON answer when ok, the rejection text otherwise
};

// A reply whose answer can be awaited.
struct AwaitedReply {
    // Shared with the callback below, so the promise outlives this object if a command answers
    // late. It comes first because the other two members are initialized from it.
    std::shared_ptr<std::promise<Answer>> promise = std::make_shared<std::promise<Answer>>();
    std::shared_future<Answer> future = promise->get_future().share();
    Reply reply{[p = promise](bool ok, const std::string& text) { p->set_value({ok, text}); }};
    // Blocks without a time limit until the reply settles. The shared future lets a test call this
    // repeatedly.
    Answer get() const { return future.get(); }
};

}  // namespace tivoro::testing
