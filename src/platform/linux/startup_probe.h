#pragma once
// Start-up marks for bench/startup_bench: with TIVORO_BENCH=1 the web view gets
// a probe that makes one IPC call once the page's scripts have run and notes
// when the first view after the skeleton (the application shell) has been painted. Each mark goes to stderr as
// "tivoro-bench <mark> <CLOCK_MONOTONIC microseconds>". The bench's bare window
// installs the same probe, so both are measured alike.
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tivoro {

inline constexpr const char* kStartupProbeScript = R"JS((() => {
  const handlers = window.webkit.messageHandlers;
  const mark = (name) => handlers.tivorobench.postMessage(name);
  document.addEventListener('DOMContentLoaded', () => {
    handlers.tivoro.postMessage(JSON.stringify({ cmd: 'get_system_theme', args: {} })).then(() => mark('first-ipc'));
  });
  // The frame after the one that first showed the shell has painted it.
  const painted = () => requestAnimationFrame(() => requestAnimationFrame(() => mark('shell-drawn')));
  const watch = new MutationObserver(() => {
    if (!document.querySelector('[data-testid="app-shell"]')) return;
    watch.disconnect();
    painted();
  });
  watch.observe(document, { childList: true, subtree: true });
})();)JS";

inline bool startup_probe_wanted() {
    const char* v = std::getenv("TIVORO_BENCH");
    return v && std::strcmp(v, "1") == 0;
}

inline void install_startup_probe(WebKitUserContentManager* content) {
    webkit_user_content_manager_register_script_message_handler(content, "tivorobench");
    g_signal_connect(content, "script-message-received::tivorobench",
                     G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
                         gint64 now = g_get_monotonic_time();
                         JSCValue* value = webkit_javascript_result_get_js_value(result);
                         char* name = jsc_value_to_string(value);
                         std::fprintf(stderr, "tivoro-bench %s %lld\n", name, static_cast<long long>(now));
                         std::fflush(stderr);
                         g_free(name);
                     }),
                     nullptr);
    WebKitUserScript* script =
        webkit_user_script_new(kStartupProbeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

}  // namespace tivoro
