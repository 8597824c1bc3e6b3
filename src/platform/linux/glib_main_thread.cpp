#include "platform/linux/glib_main_thread.h"

#include <glib.h>

namespace tivoro {

void GlibMainThread::post(std::function<void()> fn) {
    GMainContext* context = g_main_context_default();
    // g_main_context_invoke would also run the task at once on a pool thread
    // whenever nobody owns the context (before the loop starts, after it ends),
    // putting GTK work off the main thread. Only the main thread runs inline.
    if (std::this_thread::get_id() == main_ && g_main_context_acquire(context)) {
        fn();
        g_main_context_release(context);
        return;
    }
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(fn)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(source, context);
    g_source_unref(source);
}

}  // namespace tivoro
