#pragma once
// Everything a command family may be handed: the shared state, the worker pool
// and the platform services. Families take what they need in their constructors.
#include <boost/asio/any_io_executor.hpp>
#include <chrono>
#include <functional>
#include <vector>

#include "ipc/dispatcher.h"
#include "ipc/events.h"
#include "platform/main_thread.h"
#include "platform/paths.h"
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
