#include "commands/artifacts/artifact_commands.h"
#include "commands/http/http_commands.h"
#include "commands/window/window_commands.h"
#include "lib/host_context.h"

namespace tivoro {

void register_commands(Dispatcher& dispatcher, HostContext& ctx) {
    dispatcher.add(window_commands({ctx.main, ctx.window, ctx.urls, ctx.events}));
    dispatcher.add(artifact_commands({ctx.state, ctx.executor, ctx.paths}));
    dispatcher.add(http_commands({ctx.state, ctx.executor, ctx.paths}));
}

std::vector<StartupTask> startup_tasks(HostContext& ctx) {
    std::vector<StartupTask> tasks;
    tasks.push_back(artifact_disk_scan_task(ctx.paths, ctx.events));
    return tasks;
}

}  // namespace tivoro
