#include "lib/run.h"

#include <glib.h>

#include <boost/asio/steady_timer.hpp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <thread>

#include "commands/artifacts/artifact_commands.h"
#include "lib/host_context.h"
#include "lib/menu.h"
#include "lib/worker_pool.h"
#include "platform/scripted_file_dialogs.h"
#include "platform/linux/gio_url_opener.h"
#include "platform/linux/glib_main_thread.h"
#include "platform/linux/gtk_file_dialogs.h"
#include "platform/linux/gtk_shell.h"
#include "platform/linux/painting_mode.h"
#include "platform/linux/secret_credential_store.h"
#include "platform/linux/webkit_sign_in_window.h"

namespace tivoro {

int run(int argc, char** argv) {
    // A failure nobody handles ends the process at once.
    std::set_terminate([] {
        std::fputs("error while running Tivoro\n", stderr);
        std::_Exit(1);
    });

    ShellOptions options;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
    options.paths = default_app_paths();

    // Changes the environment the web processes inherit: done while this is
    // the only thread, since other threads read the environment (proxies).
    choose_painting_mode();
    // Windows without a title of their own (the file dialogs) are named for the program.
    g_set_application_name("Tivoro");

    AppState state;
    unsigned threads = std::max(4u, std::thread::hardware_concurrency());
    WorkerPool pool(threads, "tivoro");
    // File, process and session-bus calls wait here, never on the pool that
    // answers every other command.
    WorkerPool blocking(threads, "tivoro files");
    GlibMainThread main_thread;
    GioUrlOpener urls;
    GtkShell shell(options, main_thread);

    HostContext ctx{state, pool.executor(), main_thread, shell, urls, shell, options.paths};
    ctx.blocking = blocking.executor();
    WebKitSignInWindow sign_in(options.paths);
    ctx.sign_in = &sign_in;
    SecretCredentialStore credentials;
    ctx.credentials = &credentials;
    // Automated runs answer dialogs from a queue file instead of a person.
    std::unique_ptr<FileDialogs> dialogs;
    if (const char* queue = std::getenv("TIVORO_SCRIPTED_DIALOGS"); queue && *queue) {
        const char* log = std::getenv("TIVORO_SCRIPTED_DIALOGS_LOG");
        dialogs = std::make_unique<ScriptedFileDialogs>(
            queue, log && *log ? std::optional<std::filesystem::path>(log) : std::nullopt);
    } else {
        dialogs = std::make_unique<GtkFileDialogs>(main_thread);
    }
    ctx.dialogs = dialogs.get();
    ctx.follow_theme = follow_page_theme;
    shell.set_file_dialogs(dialogs.get());
    Dispatcher dispatcher(pool.executor());
    register_commands(dispatcher, ctx);
    auto tasks = startup_tasks(ctx);

    shell.set_invoke_handler([&dispatcher](const std::string& name, json args, Reply reply) {
        if (!dispatcher.dispatch(name, std::move(args), reply)) reply.reject(Dispatcher::not_found_text(name));
    });
    shell.set_artifact_reader([app_data = options.paths.app_data](const std::string& path, const std::string& query) {
        auto slice = read_artifact_slice_base64(app_data, path, query);
        return SliceText{slice.ok, std::move(slice.text)};
    });
    shell.set_menu_handler([&shell](const std::string& id) { handle_menu_click(id, shell, shell); });
    shell.set_on_ready([&pool, &tasks] {
        for (auto& task : tasks) {
            auto timer = std::make_shared<boost::asio::steady_timer>(pool.executor(), task.delay);
            timer->async_wait([timer, fn = task.run](const boost::system::error_code& ec) {
                if (!ec) fn();
            });
        }
    });

    int rc = shell.run(argc, argv);
    // Tasks still running (sockets, downloads) end with the process.
    std::fflush(nullptr);
    std::_Exit(rc);
}

}  // namespace tivoro
