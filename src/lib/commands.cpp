/*
 * Joins the command families to the host. register_commands hands each family the parts of the
 * HostContext it needs and adds the result to the dispatcher, while startup_tasks collects work to
 * be started later. Where the context has no sign-in window, credential store or file dialogs, the
 * small classes here take their place, so the same families are registered either way.
 */
#include "commands/artifacts/artifact_commands.h"
#include "commands/files/file_commands.h"
#include "commands/git/git_commands.h"
#include "commands/graphql_ws/graphql_ws_commands.h"
#include "commands/http/http_commands.h"
#include "commands/keychain/keychain_commands.h"
#include "commands/oauth2/oauth2_commands.h"
#include "commands/updater/updater_commands.h"
#include "commands/window/window_commands.h"
#include "lib/host_context.h"

namespace tivoro {
namespace {

// Stands in when the host has no sign-in window (tests of the registry).
class NoSignInWindow : public SignInWindow {
public:
    // The handlers are dropped without being called; the returned text is the caller's only
    // answer.
    std::optional<std::string> open(const std::string&, Handlers) override {
        return std::string("the sign-in window is not available");
    }
    void close() override {}
};

// The object is static, so the reference stays good for commands that run long after registration.
SignInWindow& unavailable_sign_in() {
    static NoSignInWindow none;
    return none;
}

class NoCredentialStore : public CredentialStore {
public:
    std::optional<std::string> check_names(const std::string&, const std::string&) override { return std::nullopt; }
    StoreResult get(const std::string&, const std::string&) override { return unavailable(); }
    StoreResult set(const std::string&, const std::string&, const std::string&) override { return unavailable(); }
    StoreResult remove(const std::string&, const std::string&) override { return unavailable(); }

private:
    static StoreResult unavailable() { return StoreResult::failed("the credential store is not available"); }
};

// Drops every answer, so the command reports the closed channel.
class NoFileDialogs : public FileDialogs {
public:
    void open_file(OpenFileDialog, DialogDone) override {}
    void choose_folder(FolderDialog, DialogDone) override {}
    void save_file(SaveFileDialog, DialogDone) override {}
};

}  // namespace

// The optional members of ctx (sign_in, credentials, dialogs, blocking) are read once, here. They
// must be set before this call, since a later assignment would not reach families already added.
void register_commands(Dispatcher& dispatcher, HostContext& ctx) {
    dispatcher.add(window_commands({ctx.main, ctx.window, ctx.urls, ctx.events, ctx.follow_theme}));
    dispatcher.add(artifact_commands({ctx.state, ctx.executor, ctx.paths}));
    dispatcher.add(http_commands({ctx.state, ctx.executor, ctx.paths}));
    dispatcher.add(graphql_ws_commands({ctx.state, ctx.executor, ctx.events}));
    dispatcher.add(oauth2_commands({ctx.executor, ctx.main, ctx.sign_in ? *ctx.sign_in : unavailable_sign_in()}));
    dispatcher.add(updater_commands({ctx.state, ctx.events, std::make_shared<updater::LinuxInstaller>(ctx.main, ctx.window)}));
    // Static for the same reason as in unavailable_sign_in: the commands run after this function
    // has returned.
    static NoCredentialStore no_store;
    static NoFileDialogs no_dialogs;
    // Calls that may wait on the session bus, a slow file or a process.
    auto blocking = ctx.blocking ? ctx.blocking : ctx.executor;
    dispatcher.add(keychain_commands({ctx.credentials ? *ctx.credentials : no_store, ctx.paths.app_data}), blocking);
    // The lambda keeps its own copy of app_data, so looking up a stored body by id does not depend
    // on ctx.
    dispatcher.add(file_commands({ctx.dialogs ? *ctx.dialogs : no_dialogs, ctx.executor,
                                  [app_data = ctx.paths.app_data](const std::string& id) {
                                      return open_stored_body(app_data, id);
                                  }}),
                   blocking);
    dispatcher.add(git_commands({ctx.main, ctx.urls}), blocking);
}

std::vector<StartupTask> startup_tasks(HostContext& ctx) {
    std::vector<StartupTask> tasks;
    tasks.push_back(artifact_disk_scan_task(ctx.state, ctx.paths, ctx.events));
    // This installer is a separate object from the one register_commands gives the updater
    // commands.
    tasks.push_back(startup_update_check({ctx.state, ctx.events, std::make_shared<updater::LinuxInstaller>(ctx.main, ctx.window)}));
    return tasks;
}

}  // namespace tivoro
