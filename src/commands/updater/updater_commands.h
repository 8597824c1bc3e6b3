#pragma once
// check_for_updates, download_update, install_update and the silent check at start.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "commands/updater/installer.h"
#include "commands/updater/trusted_key.h"
#include "ipc/command.h"
#include "ipc/events.h"
#include "lib/app_config.h"
#include "lib/host_context.h"
#include "state/app_state.h"

namespace tivoro {

struct UpdaterDeps {
    AppState& state;
    EventSink& events;
    std::shared_ptr<updater::Installer> installer;
    // Reads DO_SPACES_CDN_URL; std::nullopt when unset.
    std::function<std::optional<std::string>(const char*)> env = [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        if (!v) return std::nullopt;
        return std::string(v);
    };
    std::string public_key = updater::compiled_update_key();
    std::string current_version = config::kVersion;
    std::string default_feed_base = config::kUpdaterFeedBase;
    std::string release_notes_url = config::kReleaseNotesUrl;
};

CommandTable updater_commands(UpdaterDeps deps);

// One check, 5 seconds after the window shows; its answer only goes out as events.
StartupTask startup_update_check(UpdaterDeps deps);

}  // namespace tivoro
