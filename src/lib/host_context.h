#pragma once
// Everything a command family may be handed: the shared state, the worker pool
// and the platform services. Families take what they need in their constructors.
#include <boost/asio/any_io_executor.hpp>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "ipc/dispatcher.h"
#include "ipc/events.h"
#include "platform/credential_store.h"
#include "platform/file_dialogs.h"
#include "platform/main_thread.h"
#include "platform/paths.h"
#include "platform/sign_in_window.h"
#include "platform/url_opener.h"
#include "platform/window.h"
#include "state/app_state.h"

namespace tivoro {

struct HostContext {
    AppState& state;
    boost::asio::any_io_executor executor;
    MainThread& main;
    MainWindow& window;
    UrlOpener& urls;
    EventSink& events;
    AppPaths paths;
    // The OAuth sign-in popup; without one, sign-in answers that it is unavailable.
    SignInWindow* sign_in = nullptr;
    // The credential store; without one, every store call fails.
    CredentialStore* credentials = nullptr;
    // Native file dialogs; without them, a dialog call ends with "channel closed".
    FileDialogs* dialogs = nullptr;
    // Makes native parts (file dialogs) follow the page's theme; UI thread. Optional.
    std::function<void(const std::string&)> follow_theme;
    // Where file, process and session-bus work runs; without one, on `executor`.
    boost::asio::any_io_executor blocking;
};

// Work started once the window is shown, after `delay`, on the worker pool.
struct StartupTask {
    std::chrono::milliseconds delay;
    std::function<void()> run;
};

// Merges every family's table; a name registered twice throws.
void register_commands(Dispatcher& dispatcher, HostContext& ctx);
std::vector<StartupTask> startup_tasks(HostContext& ctx);

}  // namespace tivoro
