/*
 * Replaces the credential store with a map and the file dialogs with a queue of prepared answers.
 * The store looks at its injected failure before touching an entry, and its mutex lets commands
 * and the test use it from different threads. Each dialog call is recorded, takes the next answer
 * and gives it to the callback on a new thread. `answers` and the failure fields are public and
 * set without a lock, so a test should fill them before it starts the command.
 */
#pragma once
// In-memory stand-ins for the credential store and the file dialogs.
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/credential_store.h"
#include "platform/file_dialogs.h"

namespace tivoro::testing {

class MemoryCredentialStore : public CredentialStore {
public:
    // Failures to inject; each holds the store's error text.
    std::optional<std::string> fail_names, fail_get, fail_set, fail_remove;

    // Accepts any names unless a failure is set, and doesn't add to calls_.
    std::optional<std::string> check_names(const std::string&, const std::string&) override { return fail_names; }
    StoreResult get(const std::string& service, const std::string& account) override {
        std::lock_guard lock(mutex_);
        // Counted before the failure check, so failed calls show up in calls() too.
        ++calls_;
        if (fail_get) return StoreResult::failed(*fail_get);
        auto it = entries_.find({service, account});
        if (it == entries_.end()) return StoreResult::no_entry();
        return StoreResult::ok(it->second);
    }
    StoreResult set(const std::string& service, const std::string& account, const std::string& secret) override {
        std::lock_guard lock(mutex_);
        ++calls_;
        if (fail_set) return StoreResult::failed(*fail_set);
        entries_[{service, account}] = secret;
        return StoreResult::ok();
    }
    StoreResult remove(const std::string& service, const std::string& account) override {
        std::lock_guard lock(mutex_);
        ++calls_;
        if (fail_remove) return StoreResult::failed(*fail_remove);
        // erase answers how many entries it removed, so removing one that isn't there gives
        // no_entry.
        return entries_.erase({service, account}) ? StoreResult::ok() : StoreResult::no_entry();
    }

    // Outside changes, as another program would make them.
    void put(const std::string& service, const std::string& account, const std::string& secret) {
        std::lock_guard lock(mutex_);
        entries_[{service, account}] = secret;
    }
    void erase(const std::string& service, const std::string& account) {
        std::lock_guard lock(mutex_);
        entries_.erase({service, account});
    }
    std::optional<std::string> peek(const std::string& service, const std::string& account) const {
        std::lock_guard lock(mutex_);
        auto it = entries_.find({service, account});
        if (it == entries_.end()) return std::nullopt;
        return it->second;
    }
    int calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, std::string> entries_;
    int calls_ = 0;
};

// Answers dialogs from a queue, on a thread of its own (as a person would, later).
class QueuedFileDialogs : public FileDialogs {
public:
    // What a dialog was asked to show. Fields that answer() isn't given stay empty, such as the
    // folder for a save dialog.
    struct Shown {
        std::string kind;
        std::optional<std::string> title;
        std::optional<std::filesystem::path> folder;
        std::optional<std::string> proposed_name;
        std::vector<FileFilter> filters;
    };
    // No paths: cancel. std::nullopt: the dialog ends without answering.
    std::deque<std::optional<std::vector<std::filesystem::path>>> answers;

    // Waits for every callback to return, since destroying a thread that is still joinable ends
    // the program. No dialog may be opened once this has begun.
    ~QueuedFileDialogs() override {
        for (auto& t : threads_) t.join();
    }
    void open_file(OpenFileDialog d, DialogDone done) override {
        answer({"open", d.title, d.folder, std::nullopt, d.filters}, std::move(done));
    }
    void choose_folder(FolderDialog d, DialogDone done) override {
        answer({"folder", d.title, d.folder, std::nullopt, {}}, std::move(done));
    }
    void save_file(SaveFileDialog d, DialogDone done) override {
        answer({"save", d.title, std::nullopt, d.proposed_name, d.filters}, std::move(done));
    }
    std::vector<Shown> shown() const {
        std::lock_guard lock(mutex_);
        return shown_;
    }

private:
    // Shared by all three dialogs: records the request, picks the answer and returns before the
    // callback has necessarily run.
    void answer(Shown s, DialogDone done) {
        // An empty list means cancel, so a dialog shown with no answer queued counts as cancelled.
        std::optional<std::vector<std::filesystem::path>> a = std::vector<std::filesystem::path>{};
        {
            std::lock_guard lock(mutex_);
            shown_.push_back(std::move(s));
            if (!answers.empty()) {
                // May be nullopt, which makes the thread drop the callback uncalled.
                a = answers.front();
                answers.pop_front();
            }
        }
        std::lock_guard lock(mutex_);
        // The callback runs without this mutex, so it may call shown() or open another dialog.
        // `mutable` lets the lambda reset its own copy of done.
        threads_.emplace_back([a, done = std::move(done)]() mutable {
            if (a) done(*a);
            else done = nullptr;  // dropped unanswered
        });
    }
    mutable std::mutex mutex_;
    std::vector<Shown> shown_;
    std::vector<std::thread> threads_;
};

}  // namespace tivoro::testing
