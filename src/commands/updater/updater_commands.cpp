/*
 * Drives the update cycle for the IPC commands: ask the feed, offer a newer version, fetch and
 * verify the package, install it, restart into it. A check and a download both go through look(),
 * which itself reports failures as events, while its callers turn the outcome into the command's
 * answer. The flags in AppState carry progress between calls: update_in_progress admits one
 * download at a time, and update_ready opens the way to a restart. Slow work runs on detached
 * threads that hold a shared pointer to the Updater. The check at start uses an Updater of its own
 * and shares just the AppState and event sink it was given.
 */
#include "commands/updater/updater_commands.h"

#include <atomic>
#include <mutex>
#include <thread>

#include "commands/updater/feed.h"
#include "commands/updater/minisign.h"
#include "commands/updater/transfer.h"

namespace tivoro {
namespace {

using updater::FeedAnswer;
using updater::InstallTarget;
using updater::Offer;

// Upper bounds handed to http_get: 1 MiB for the feed, and 512 << 20 = 536870912 bytes for a
// package, which is held in memory as a whole.
constexpr std::size_t kMaxFeedBytes = 1 << 20;
constexpr std::size_t kMaxPackageBytes = std::size_t(512) << 20;
constexpr long kFeedTimeoutS = 60;
constexpr long kPackageTimeoutS = 3600;

// A type of its own so that the variant can tell a setup failure from a check error, which is a
// plain string. Callers reject the command for this one and answer normally with an "error" field
// for the other.
struct InitFailure {
    std::string text;
};
// What one look at the feed found: an offer, nothing newer, a check error, or no updater at all.
using CheckOutcome = std::variant<Offer, updater::UpToDate, std::string, InitFailure>;

class Updater : public std::enable_shared_from_this<Updater> {
public:
    explicit Updater(UpdaterDeps deps) : d_(std::move(deps)) {}

    // The check of `run_update_check`: events, then the command's answer or failure.
    std::variant<json, InitFailure> run_check() {
        emit_event(d_.events, "checking-for-update");
        auto outcome = look();
        if (auto* f = std::get_if<InitFailure>(&outcome)) return *f;
        if (std::holds_alternative<updater::UpToDate>(outcome)) {
            emit_json_event(d_.events, "update-not-available", json::object());
            return json{{"upToDate", true}};
        }
        if (auto* err = std::get_if<std::string>(&outcome)) return json{{"error", *err}};
        json info = info_json(std::get<Offer>(outcome));
        emit_json_event(d_.events, "update-available", info);
        return info;
    }

    // The caller that turns the flag from false to true owns the download and must turn it back on
    // every way out. The early returns below do so here; after an offer, the background thread
    // does.
    void download(const Reply& reply) {
        bool idle = false;
        if (!d_.state.update_in_progress.compare_exchange_strong(idle, true)) {
            reply.resolve({{"inProgress", true}});
            return;
        }
        // From here until a new install succeeds, restart() answers false, even if an earlier
        // download had been installed.
        d_.state.update_ready = false;
        auto outcome = look();
        if (auto* f = std::get_if<InitFailure>(&outcome)) {
            d_.state.update_in_progress = false;
            reply.reject(f->text);
            return;
        }
        if (std::holds_alternative<updater::UpToDate>(outcome)) {
            d_.state.update_in_progress = false;
            emit_json_event(d_.events, "update-not-available", json::object());
            reply.resolve({{"upToDate", true}});
            return;
        }
        if (auto* err = std::get_if<std::string>(&outcome)) {
            d_.state.update_in_progress = false;
            reply.resolve({{"error", *err}});
            return;
        }
        Offer offer = std::get<Offer>(outcome);
        json info = info_json(offer);
        emit_json_event(d_.events, "update-available", info);
        // The command is answered with the offer before the transfer begins, so progress and any
        // later failure reach the user as events alone.
        reply.resolve(info);
        download_and_install(offer);
    }

    // Restarts into the installed update; false (answer null) when there is none.
    bool restart() {
        if (!d_.state.update_ready) return false;
        std::optional<InstallTarget> target;
        {
            // The target is copied out so that the mutex is not held while the installer restarts.
            std::lock_guard lock(mutex_);
            target = installed_;
        }
        if (!target) return false;
        d_.installer->restart(*target);
        return true;
    }

private:
    // Reads the feed once; emits the failure events of a check itself.
    CheckOutcome look() {
        auto endpoint = updater::build_endpoint(d_.env("DO_SPACES_CDN_URL"), d_.default_feed_base);
        if (auto* err = std::get_if<std::string>(&endpoint)) {
            emit_error("Could not initialise updater.", *err);
            return InitFailure{*err};
        }
        // The check verifies no signature, but parsing the key here makes an unusable key end as
        // InitFailure before any request is sent.
        auto key = updater::parse_public_key(d_.public_key);
        if (auto* err = std::get_if<std::string>(&key)) {
            emit_error("Could not initialise updater.", *err);
            return InitFailure{*err};
        }
        std::string url = updater::fill_endpoint(std::get<updater::Endpoint>(endpoint).url, updater::kTarget,
                                                 updater::current_arch());
        auto fetched = updater::http_get(url, kMaxFeedBytes, kFeedTimeoutS);
        FeedAnswer answer;
        if (auto* err = std::get_if<std::string>(&fetched)) {
            answer = *err;
        } else {
            auto& f = std::get<updater::Fetched>(fetched);
            // Status 204 counts as nothing newer without reading the body; other 2xx answers go to
            // read_feed, and the rest become a check error.
            if (f.status == 204) answer = updater::UpToDate{};
            else if (f.status < 200 || f.status >= 300)
                answer = "the update feed answered HTTP " + std::to_string(f.status);
            else
                answer = updater::read_feed(std::string(f.body.begin(), f.body.end()), d_.current_version, platform_keys());
        }
        if (auto* err = std::get_if<std::string>(&answer)) {
            emit_error("Update check failed.", *err);
            return *err;
        }
        if (std::holds_alternative<updater::UpToDate>(answer)) return updater::UpToDate{};
        return std::get<Offer>(answer);
    }

    // Lists the feed entries that suit this copy, the specific one first: for an AppImage on
    // x86_64 that is "linux-x86_64-appimage", then "linux-x86_64". If the program cannot be
    // located, the generic key alone is left, so a check still works for a copy that cannot be
    // replaced.
    std::vector<std::string> platform_keys() {
        std::string generic = std::string(updater::kTarget) + "-" + updater::current_arch();
        auto located = d_.installer->locate();
        if (auto* t = std::get_if<InstallTarget>(&located))
            return {generic + (t->kind == InstallTarget::Kind::AppImage ? "-appimage" : "-bin"), generic};
        return {generic};
    }

    json info_json(const Offer& offer) const {
        return {{"currentVersion", d_.current_version},
                {"notes", offer.notes},
                {"releaseNotesUrl", d_.release_notes_url},
                {"version", offer.version}};
    }

    void emit_error(const std::string& friendly, const std::string& detail) {
        emit_json_event(d_.events, "update-error", {{"detail", detail}, {"friendly", friendly}});
    }

    // Runs on a thread of its own: the transfer blocks for as long as it takes.
    void download_and_install(const Offer& offer) {
        // `self` keeps the Updater alive and `offer` is copied, because the caller's local is gone
        // once download() returns. The AppState and event sink are held by reference in d_, so
        // they must outlive this thread.
        std::thread([self = shared_from_this(), offer] {
            auto failure = self->fetch_verify_install(offer);
            if (failure) {
                // The flag drops before the event goes out, so a listener that retries on
                // "update-error" is not told a download is in progress.
                self->d_.state.update_in_progress = false;
                self->emit_error("Download failed.", *failure);
                return;
            }
            // Both flags are settled before the event, so a listener may call install_update as
            // soon as it hears "update-downloaded".
            self->d_.state.update_ready = true;
            self->d_.state.update_in_progress = false;
            emit_json_event(self->d_.events, "update-downloaded",
                            {{"notes", offer.notes}, {"releaseNotesUrl", self->d_.release_notes_url}, {"version", offer.version}});
        }).detach();
    }

    // Returns nothing on success and the failure text otherwise. The order matters: locate, parse
    // the key, fetch, verify, and only then install, so a package that fails the signature check
    // never reaches the installer.
    std::optional<std::string> fetch_verify_install(const Offer& offer) {
        // Nothing is fetched for a copy that could not be replaced anyway.
        auto located = d_.installer->locate();
        if (auto* err = std::get_if<std::string>(&located)) return *err;
        auto target = std::get<InstallTarget>(located);
        auto key = updater::parse_public_key(d_.public_key);
        if (auto* err = std::get_if<std::string>(&key)) return *err;

        std::atomic<std::uint64_t> transferred{0}, total{0};
        auto fetched = updater::http_get(offer.url, kMaxPackageBytes, kPackageTimeoutS,
                                         [&](std::size_t chunk, std::uint64_t length) {
                                             // The atomic += yields the new sum, so with chunks of
                                             // 100 and 50 the events report 100 and then 150.
                                             // `total` stays 0 while the server gives no length.
                                             auto now = transferred += chunk;
                                             if (length) total = length;
                                             emit_json_event(d_.events, "download-progress",
                                                             updater::progress_payload(now, total));
                                         });
        if (auto* err = std::get_if<std::string>(&fetched)) return *err;
        auto& f = std::get<updater::Fetched>(fetched);
        if (f.status < 200 || f.status >= 300) return "the update package answered HTTP " + std::to_string(f.status);
        // These very bytes, held in memory since they arrived, are checked and then installed.
        if (auto err = updater::verify_signature(f.body, offer.signature, std::get<updater::PublicKey>(key))) return err;
        if (auto err = d_.installer->install(f.body, target)) return err;
        std::lock_guard lock(mutex_);
        // Recorded before the caller raises update_ready, so a restart that sees the flag also
        // finds a target.
        installed_ = target;
        return std::nullopt;
    }

    UpdaterDeps d_;
    std::mutex mutex_;
    std::optional<InstallTarget> installed_;
};

}  // namespace

CommandTable updater_commands(UpdaterDeps deps) {
    // One Updater serves all three commands; install_update depends on the target that
    // download_update stored in it.
    auto u = std::make_shared<Updater>(std::move(deps));
    CommandTable t;
    t.push_back({"check_for_updates", [u](CommandCall& call) {
                     // `reply` is copied into the thread because `call` is a reference that the
                     // thread may outlast.
                     std::thread([u, reply = call.reply] {
                         auto r = u->run_check();
                         if (auto* f = std::get_if<InitFailure>(&r)) reply.reject(f->text);
                         else reply.resolve(std::get<json>(r));
                     }).detach();
                 }});
    t.push_back({"download_update", [u](CommandCall& call) {
                     std::thread([u, reply = call.reply] { u->download(reply); }).detach();
                 }});
    t.push_back({"install_update", [u](CommandCall& call) {
                     // A restart ends the process: that call is never answered.
                     if (!u->restart()) call.reply.resolve(nullptr);
                 }});
    return t;
}

// Runs the check without touching update_in_progress or update_ready, and drops the result since
// no command is waiting.
StartupTask startup_update_check(UpdaterDeps deps) {
    auto u = std::make_shared<Updater>(std::move(deps));
    return {std::chrono::seconds(5), [u] {
                std::thread([u] { (void)u->run_check(); }).detach();
            }};
}

}  // namespace tivoro
