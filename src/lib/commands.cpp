#include "commands/window/window_commands.h"
#include "lib/host_context.h"

namespace tivoro {

void register_commands(Dispatcher& dispatcher, HostContext& ctx) {
    dispatcher.add(window_commands({ctx.main, ctx.window, ctx.urls, ctx.events}));
}

std::vector<StartupTask> startup_tasks(HostContext&) {
    std::vector<StartupTask> tasks;
    return tasks;
}

}  // namespace tivoro
