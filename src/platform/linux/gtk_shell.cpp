// G_MESSAGES_DEBUG=tivoro shows this file's debug lines (the hostile run reads them).
#define G_LOG_DOMAIN "tivoro"

#include "platform/linux/gtk_shell.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "lib/app_config.h"
#include "lib/embedded_files.h"
#include "lib/menu.h"
#include "ipc/message.h"
#include "platform/linux/painting_mode.h"
#include "platform/linux/startup_probe.h"

namespace tivoro {

// State and behaviour behind GtkShell. The GTK and WebKit signal handlers get it as their user
// data, so it must outlive the window and the main loop. window and view are null before
// activate() and after on_destroy, and code that may run late tests them first. Handlers touch it
// on the main thread; answers from other threads come in through main.post().
struct GtkShell::Impl {
    ShellOptions options;
    MainThread& main;
    InvokeHandler invoke;
    ArtifactSliceReader artifact_reader;
    std::function<void()> on_ready;
    std::function<void(const std::string&)> on_menu;
    FileDialogs* dialogs = nullptr;

    GtkApplication* app = nullptr;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitWebContext* context = nullptr;
    WebKitUserContentManager* content = nullptr;
    // Follows the window-state event; set_fullscreen also writes it at once, so a query right
    // after that call sees the requested state.
    bool fullscreen = false;
    // finish_close sets this just before it destroys the window, which makes a second finish_close
    // do nothing. closing is set earlier, by the first close request, and holds further requests
    // back.
    bool close_allowed = false;
    bool closing = false;

    // Calls not yet answered, each with the script context its message came
    // in (answers must be values of that context). Taken and dropped on the
    // main thread only, and all answered by the time the view goes.
    //
    // The context is WebKit's: it lets it go after a while idle and makes a
    // new one later. Dropping the last reference destroys its VM, which must
    // not happen while WebKit's newer one is alive beside it; a context we
    // would be last to hold waits in `retired` until WebKit holds none.
    struct Pending {
        // Both are references of our own: the reply is given back with its unref, the context
        // through release_context.
        WebKitScriptMessageReply* reply;
        JSCContext* js;
    };
    // Keyed by a number from last_reply, which only counts up, so a late answer to a call already
    // dropped finds nothing and cannot reach another call.
    std::unordered_map<std::uint64_t, Pending> replies;
    std::vector<JSCContext*> retired;
    GWeakRef latest_context;  // of the last message, watched, not held
    // The waiting sweep timer, 0 when there is none; it keeps sweep_retired from starting a second
    // one.
    guint sweep_source = 0;
    std::uint64_t last_reply = 0;

    // The last button press on the view, for window drags started by the page.
    guint press_button = 1;
    gdouble press_x = 0, press_y = 0;
    guint32 press_time = GDK_CURRENT_TIME;

    Impl(ShellOptions o, MainThread& m) : options(std::move(o)), main(m) { g_weak_ref_init(&latest_context, nullptr); }

    void release_context(JSCContext* js);
    void sweep_retired();

    // False once the view is gone, so callers need no null check of their own before using it.
    bool shows_own_origin() const {
        if (!view) return false;
        const char* uri = webkit_web_view_get_uri(view);
        return uri && is_own_uri(uri);
    }
    static bool is_own_uri(const char* uri) {
        // The slash ends the origin: without it an address whose host merely begins with the same
        // text would pass too.
        static const std::string prefix = std::string(config::kOrigin) + "/";
        return std::strncmp(uri, prefix.c_str(), prefix.size()) == 0;
    }

    void activate();
    void build_view();
    void build_menu(GtkWidget* box);
    void add_resize_handles(GtkWidget* overlay);
    void finish_close();
};

namespace {

// ---- the page's scheme ----

// A page file's decompressed bytes. The script workers' programs are kept once read, as every
// script run loads its worker's afresh; any other file is asked for once per page load, and its
// bytes go once served. Bounded by the embedded table; touched only on the main thread.
GBytes* page_file_bytes(const std::string& table_path) {
    // The cache holds one reference per entry and the caller gets another to drop, whether the
    // bytes were kept or just read. Null when the embedded table has no such path.
    static std::unordered_map<std::string, GBytes*> kept;
    if (auto it = kept.find(table_path); it != kept.end()) return g_bytes_ref(it->second);
    auto bytes = read_embedded(table_path);
    if (!bytes) return nullptr;
    // The string moves to the heap and the GBytes points into it, so the file is not copied again;
    // the free function deletes the string with the last reference.
    auto* text = new std::string(std::move(*bytes));
    GBytes* data = g_bytes_new_with_free_func(text->data(), text->size(),
                                              [](gpointer p) { delete static_cast<std::string*>(p); }, text);
    if (is_script_worker_program(table_path)) kept.emplace(table_path, g_bytes_ref(data));
    return data;
}

// Answers one request for the page's scheme: the path is normalised, looked up, and sent with its
// type, policy and cache headers. A path the table lacks gets a 404 with an empty body, so the
// request is finished either way.
void serve_page_file(WebKitURISchemeRequest* request, gpointer) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    std::string table_path = normalize_request_path(path ? path : "/");
    GBytes* data = page_file_bytes(table_path);
    WebKitURISchemeResponse* response = nullptr;
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (!data) {
        GInputStream* empty = g_memory_input_stream_new();
        response = webkit_uri_scheme_response_new(empty, 0);
        webkit_uri_scheme_response_set_status(response, 404, "Not Found");
        webkit_uri_scheme_response_set_content_type(response, "text/plain");
        g_object_unref(empty);
    } else {
        gsize size = g_bytes_get_size(data);
        GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
        response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
        std::string mime = mime_type_for(table_path);
        webkit_uri_scheme_response_set_content_type(response, mime.c_str());
        webkit_uri_scheme_response_set_status(response, 200, "OK");
        if (const char* policy = content_security_policy_for(table_path))
            soup_message_headers_append(headers, "Content-Security-Policy", policy);
        soup_message_headers_append(headers, "Cache-Control", cache_control_for(table_path));
        g_object_unref(stream);
        // The stream holds its own reference to the bytes, so ours can go before WebKit has read
        // them.
        g_bytes_unref(data);
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

// ---- navigation lock ----

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    // TRUE says the decision was made here. New windows are refused whatever their address, and
    // the current page stays.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
        WebKitURIRequest* req = webkit_navigation_action_get_request(action);
        const char* uri = webkit_uri_request_get_uri(req);
        // Besides our own pages, about:blank, blob: and data: addresses may load; others, https:
        // included, are dropped. An allowed navigation falls through to FALSE and WebKit's default
        // handling. While the main view shows one of those three kinds, shows_own_origin() is
        // false, so its messages are refused and events are not delivered.
        bool allowed = uri && (GtkShell::Impl::is_own_uri(uri) || std::strcmp(uri, "about:blank") == 0 ||
                               std::strncmp(uri, "blob:", 5) == 0 || std::strncmp(uri, "data:", 5) == 0);
        if (!allowed) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    }
    return FALSE;
}

// Null means that no view is made for a page that asks for a new one.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// TRUE keeps WebKit's own context menu from showing.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
    return TRUE;
}

// The page reads the clipboard only for the Edit menu's Paste, which the user
// chose; other permission kinds keep WebKit's default answer (denied).
gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    if (!WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return FALSE;
    webkit_permission_request_allow(request);
    return TRUE;
}

// The page asks for a window drag later, by message, when the GDK event is gone; GTK needs the
// button, the screen position and the time of the press to start the move. FALSE lets the press go
// on to the page.
gboolean on_button_press(GtkWidget*, GdkEventButton* ev, GtkShell::Impl* self) {
    self->press_button = ev->button;
    self->press_x = ev->x_root;
    self->press_y = ev->y_root;
    self->press_time = ev->time;
    return FALSE;
}

// ---- IPC ----

void answer_on_main(GtkShell::Impl* self, std::uint64_t id, const std::string& envelope) {
    // The entry is taken out before the answer is sent, so a call is answered at most once; a
    // second answer finds no entry and is ignored.
    auto it = self->replies.find(id);
    if (it == self->replies.end()) return;  // the view went first
    auto [reply, js] = it->second;
    self->replies.erase(it);
    // With its length given, JSC converts the text in one pass; from a C
    // string it took about four times as long (100 ms more for 5 MB).
    GBytes* bytes = g_bytes_new_static(envelope.data(), envelope.size());
    JSCValue* v = jsc_value_new_string_from_bytes(js, bytes);
    g_bytes_unref(bytes);
    webkit_script_message_reply_return_value(reply, v);
    // The value goes before release_context: it holds a reference to its context, and the count
    // read there would look as if someone else still held it.
    g_object_unref(v);
    webkit_script_message_reply_unref(reply);
    self->release_context(js);
}

// One IPC call from the page. The call is entered in replies, then the origin is checked, the
// message parsed, and the command handed to the invoke handler with a Reply whose sink posts to
// the main thread. Refusals take the same Reply, so their entries are answered and removed like
// the others. TRUE tells WebKit that the reply is dealt with here.
gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           GtkShell::Impl* self) {
    JSCContext* js = jsc_value_get_context(value);
    g_weak_ref_set(&self->latest_context, js);
    const std::uint64_t id = ++self->last_reply;
    // Entered before the Reply exists: post() on the main thread may run its task at once, so a
    // rejection further down can be answered within this call and must find its entry.
    self->replies.emplace(id, GtkShell::Impl::Pending{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(js))});
    auto sink = [self, id](bool ok, std::string&& text) {
        // Answers run to megabytes: the envelope is built in the answer's own
        // buffer and moved across.
        self->main.post([self, id, envelope = reply_envelope(ok, std::move(text))] { answer_on_main(self, id, envelope); });
    };
    Reply answer(sink);
    // Only the main view showing our own page may call the host.
    if (!self->shows_own_origin()) {
        answer.reject("IPC is not allowed from this origin");
        return TRUE;
    }
    std::optional<IpcMessage> message;
    {
        char* text = jsc_value_to_string(value);
        message = parse_ipc_message(text ? text : "");
        g_free(text);
    }
    if (!message) {
        answer.reject(kMalformedIpcMessage);
        return TRUE;
    }
    std::string cmd = std::move(message->cmd);
    json args = std::move(message->args);
    // Handled here because it needs the press remembered by on_button_press. The answer goes out
    // once the drag has been asked for; it does not wait for the drag to end.
    if (cmd == "plugin:window|start_dragging") {
        gtk_window_begin_move_drag(GTK_WINDOW(self->window), static_cast<gint>(self->press_button),
                                   static_cast<gint>(self->press_x), static_cast<gint>(self->press_y),
                                   self->press_time);
        answer.resolve(nullptr);
        return TRUE;
    }
    if (self->invoke) self->invoke(cmd, std::move(args), answer);
    else answer.reject("Command " + cmd + " not found");
    return TRUE;
}

// ---- slices of stored bodies, through a message channel of their own ----

// The page asks "/artifact/<id>?start=A&end=B" and is answered the slice's base64 as a bare
// string: no envelope, so nothing to parse on the page's thread, and ASCII, so the string is
// made in one pass. A reply cannot carry an ArrayBuffer (it arrives as an empty object).
struct SliceRead {
    // One slice read on its way through the worker thread. The worker uses reader, path and query
    // and fills answer; self, reply and js are for the main thread. The reply and the context are
    // plain pointers, so the completion callback must release them: deleting the struct does not.
    GtkShell::Impl* self;
    WebKitScriptMessageReply* reply;
    JSCContext* js;
    ArtifactSliceReader reader;
    std::string path, query;
    SliceText answer{false, "not read"};
};

// The longest ask accepted, in bytes; a longer one is refused before a job is made for it.
constexpr std::size_t kMaxSliceAskText = 256;

gboolean on_slice_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                          GtkShell::Impl* self) {
    if (!self->shows_own_origin() || !self->artifact_reader) {
        webkit_script_message_reply_return_error_message(reply, "IPC is not allowed from this origin");
        return TRUE;
    }
    std::string ask;
    // A value that is not a string leaves ask empty and gets the same refusal as an empty one.
    if (jsc_value_is_string(value)) {
        char* text = jsc_value_to_string(value);
        ask = text ? text : "";
        g_free(text);
    }
    if (ask.empty() || ask.size() > kMaxSliceAskText) {
        webkit_script_message_reply_return_error_message(reply, "An artifact read is asked as /artifact/<id>?start=A&end=B");
        return TRUE;
    }
    // Splits at the first question mark: "/artifact/7?start=0&end=9" gives the path "/artifact/7"
    // and the query "start=0&end=9". Without one the whole text is the path and the query is
    // empty.
    const auto q = ask.find('?');
    auto* job = new SliceRead{self, webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))),
                             self->artifact_reader, ask.substr(0, q), q == std::string::npos ? "" : ask.substr(q + 1)};
    // This callback runs on the main thread when the worker is done, because the task is created
    // there; the script value is made and the references are dropped here. A slice read is not
    // listed in replies, so on_destroy does not answer it: the callback tests the view and answers
    // "window closed" itself.
    GTask* task = g_task_new(nullptr, nullptr, [](GObject*, GAsyncResult* result, gpointer) {
        auto* read = static_cast<SliceRead*>(g_task_get_task_data(G_TASK(result)));
        if (!read->self->view) {
            webkit_script_message_reply_return_error_message(read->reply, "window closed");
        } else if (read->answer.ok) {
            GBytes* bytes = g_bytes_new_static(read->answer.text.data(), read->answer.text.size());
            JSCValue* v = jsc_value_new_string_from_bytes(read->js, bytes);
            g_bytes_unref(bytes);
            webkit_script_message_reply_return_value(read->reply, v);
            g_object_unref(v);
        } else {
            webkit_script_message_reply_return_error_message(read->reply, read->answer.text.c_str());
        }
        webkit_script_message_reply_unref(read->reply);
        read->reply = nullptr;
        read->self->release_context(read->js);
    }, nullptr);
    g_task_set_task_data(task, job, [](gpointer p) { delete static_cast<SliceRead*>(p); });
    // Runs on a GLib pool thread, so a slow read does not hold up the window. A std::exception
    // must not travel through GLib's C code, so its text becomes the failed answer.
    g_task_run_in_thread(task, [](GTask* t, gpointer, gpointer data, GCancellable*) {
        auto* read = static_cast<SliceRead*>(data);
        try {
            read->answer = read->reader(read->path, read->query);
        } catch (const std::exception& e) {
            read->answer = {false, e.what()};
        }
        g_task_return_boolean(t, TRUE);
    });
    // The running task holds its own reference, so ours can go now.
    g_object_unref(task);
    return TRUE;
}

// ---- window ----

gboolean on_window_state(GtkWidget*, GdkEventWindowState* ev, GtkShell::Impl* self) {
    // The event carries the whole new state, so this also follows changes made through the window
    // manager.
    self->fullscreen = (ev->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    return FALSE;
}

// Turns the first close request into a wait: TRUE keeps the window while the page's __beforeClose
// runs. finish_close is then called by the script's completion, failed or not, and by the
// one-second timer; the first of them closes and the other does nothing. Further requests during
// the wait are swallowed.
gboolean on_delete(GtkWidget*, GdkEvent*, GtkShell::Impl* self) {
    if (self->close_allowed) return FALSE;
    if (self->closing) return TRUE;
    self->closing = true;
    // Let the page flush pending saves, but never wait on it for long.
    webkit_web_view_call_async_javascript_function(
        self->view,
        "return (window.__tivoro && window.__tivoro.__beforeClose) ? window.__tivoro.__beforeClose() : null;", -1,
        nullptr, nullptr, nullptr, nullptr,
        [](GObject*, GAsyncResult*, gpointer data) { static_cast<GtkShell::Impl*>(data)->finish_close(); }, self);
    g_timeout_add(1000, [](gpointer data) -> gboolean {
        static_cast<GtkShell::Impl*>(data)->finish_close();
        return G_SOURCE_REMOVE;
    }, self);
    return TRUE;
}

void on_destroy(GtkWidget*, GtkShell::Impl* self) {
    // Calls still running answer into nothing from here on.
    auto pending = std::move(self->replies);
    // A moved-from map has no promised content, so it is emptied explicitly: an answer posted
    // later must not find an entry that is released here.
    self->replies.clear();
    for (auto& [id, p] : pending) {
        webkit_script_message_reply_return_error_message(p.reply, "window closed");
        webkit_script_message_reply_unref(p.reply);
        self->release_context(p.js);
    }
    // Null marks the window as gone: exists() turns false, deliver() drops its events and a slice
    // read still running is answered as closed.
    self->window = nullptr;
    self->view = nullptr;
}

// ---- automation ----

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, GtkShell::Impl* self) { return self->view; }

// A session asks for a web view through create-web-view and is given the one already shown, so
// automation drives the application's own window.
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, GtkShell::Impl* self) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, config::kProductName);
    webkit_application_info_set_version(info, config::kVersionMajor, config::kVersionMinor, config::kVersionMicro);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), self);
}

// A part other than CmdOrCtrl, Ctrl and Shift is taken as the key, the last one winning. Comma,
// equals, minus and plus are replaced by their GDK key names, which GTK's accelerator parser
// expects.
std::string gtk_accelerator_for(const std::string& accelerator) {
    // "CmdOrCtrl+Shift+N" -> "<Control><Shift>N"; Ctrl twice means Ctrl once.
    std::string out, key;
    bool ctrl = false, shift = false;
    std::size_t start = 0;
    while (start <= accelerator.size()) {
        auto plus = accelerator.find('+', start);
        std::string part = accelerator.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
        // A plus where a part should start is the key itself. In "CmdOrCtrl++" the first part ends
        // at index 9; the next starts at 10 and finds a plus right there, so the key is "+". The
        // position moves to 11, the length of the text, and the loop ends.
        if (plus == start) { part = "+"; plus = start + 1; }
        if (part == "CmdOrCtrl" || part == "Ctrl") ctrl = true;
        else if (part == "Shift") shift = true;
        else key = part;
        if (plus == std::string::npos || plus >= accelerator.size()) break;
        start = plus + 1;
    }
    static const std::pair<const char*, const char*> names[] = {
        {",", "comma"}, {"=", "equal"}, {"-", "minus"}, {"+", "plus"}};
    for (auto [k, n] : names)
        if (key == k) key = n;
    if (ctrl) out += "<Control>";
    if (shift) out += "<Shift>";
    return out + key;
}


// ---- the page's file inputs and downloads, through the one dialog service ----

// Holds a WebKit request until its answer; a dialog that never answers still
// ends it (cancelled), and the reference is dropped on the UI thread.
template <typename T>
std::shared_ptr<T> held_until_answered(T* object, MainThread& main, void (*cancel)(T*), std::shared_ptr<bool> answered) {
    // Keeps the object alive past the signal handler that received it. The deleter runs when the
    // last copy of the callback goes, on whatever thread that is, so it only posts; answered is
    // read on the main thread, where the answer also sets it. main is borrowed and must outlive
    // the pointer.
    g_object_ref(object);
    return std::shared_ptr<T>(object, [&main, cancel, answered](T* o) {
        main.post([o, cancel, answered] {
            if (!*answered) cancel(o);
            g_object_unref(o);
        });
    });
}

// TRUE promises WebKit an answer later, through the held request. Without a dialog service, FALSE
// leaves the request to WebKit's default chooser.
gboolean on_run_file_chooser(WebKitWebView*, WebKitFileChooserRequest* request, GtkShell::Impl* self) {
    if (!self->dialogs) return FALSE;
    OpenFileDialog d;
    d.multiple = webkit_file_chooser_request_get_select_multiple(request);
    if (const gchar* const* accepted = webkit_file_chooser_request_get_mime_types(request)) {
        FileFilter f{"Accepted files", {}, {}};
        // Entries that begin with a dot are extensions, the rest MIME types: ".p12" goes in as
        // "p12", "image/png" as it is. Empty entries are skipped, and when nothing is left no
        // filter is set at all.
        for (const gchar* const* a = accepted; *a; ++a) {
            std::string t = *a;
            if (!t.empty() && t[0] == '.') f.extensions.push_back(t.substr(1));
            else if (!t.empty()) f.mime_types.push_back(t);
        }
        if (!f.extensions.empty() || !f.mime_types.empty()) {
            d.filters.push_back(std::move(f));
            d.filters.push_back({"All Files", {"*"}, {}});
        }
    }
    auto answered = std::make_shared<bool>(false);
    auto held = held_until_answered(request, self->main, webkit_file_chooser_request_cancel, answered);
    MainThread& main = self->main;
    self->dialogs->open_file(std::move(d), [held, answered, &main](std::vector<std::filesystem::path> paths) {
        // The dialog may answer on any thread, but the request is touched on the main one. The
        // task holds the request too, so its deleter cannot run, and cancel, before answered is
        // set.
        main.post([held, answered, paths] {
            *answered = true;
            if (paths.empty()) {
                webkit_file_chooser_request_cancel(held.get());
                return;
            }
            // WebKit wants a null-terminated array. The pointers lead into paths, which the task
            // keeps until the call is over.
            std::vector<const gchar*> names;
            for (const auto& p : paths) names.push_back(p.c_str());
            names.push_back(nullptr);
            webkit_file_chooser_request_select_files(held.get(), names.data());
        });
    });
    return TRUE;
}

// TRUE without a destination makes WebKit wait until one is set or the download is cancelled, so
// the dialog can answer later.
gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, GtkShell::Impl* self) {
    // Never a silent write into the downloads folder.
    if (!self->dialogs) {
        webkit_download_cancel(download);
        return TRUE;
    }
    SaveFileDialog d;
    // An empty or missing suggestion becomes "download", so the dialog has a name to offer.
    d.proposed_name = (suggested && *suggested) ? suggested : "download";
    auto answered = std::make_shared<bool>(false);
    auto held = held_until_answered(download, self->main, webkit_download_cancel, answered);
    MainThread& main = self->main;
    self->dialogs->save_file(std::move(d), [held, answered, &main](std::vector<std::filesystem::path> paths) {
        main.post([held, answered, paths] {
            *answered = true;
            if (paths.empty()) {
                webkit_download_cancel(held.get());
                return;
            }
            // The destination is passed as a URI. A path that cannot be turned into one cancels
            // the download, which would otherwise wait for a destination that never comes.
            gchar* uri = g_filename_to_uri(paths.front().c_str(), nullptr, nullptr);
            if (!uri) {
                webkit_download_cancel(held.get());
                return;
            }
            // The save dialog has already asked about replacing an existing file.
            webkit_download_set_allow_overwrite(held.get(), TRUE);
            webkit_download_set_destination(held.get(), uri);
            g_free(uri);
        });
    });
    return TRUE;
}

// The destination is asked for by the download object, so the handler is connected to each one as
// it starts.
void on_download_started(WebKitWebContext*, WebKitDownload* download, GtkShell::Impl* self) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), self);
}

}  // namespace

// Takes over the caller's reference to js: the caller must neither unref nor use it afterwards. A
// count of 1 means ours is the last, and it goes to retired instead of being dropped.
void GtkShell::Impl::release_context(JSCContext* js) {
    if (G_OBJECT(js)->ref_count > 1) {
        g_object_unref(js);  // WebKit, or another call, still holds it
        return;
    }
    retired.push_back(js);
    g_debug("script context retired (%zu waiting)", retired.size());
    sweep_retired();
}

void GtkShell::Impl::sweep_retired() {
    if (retired.empty()) return;
    // Whether WebKit holds a context now: the last message's, beyond our own references to it.
    bool webkit_holds = false;
    // Null when no message has come yet or the last one's context has been destroyed; webkit_holds
    // then stays false.
    if (auto* latest = static_cast<JSCContext*>(g_weak_ref_get(&latest_context))) {
        guint ours = 1;  // the one g_weak_ref_get just took
        for (const auto& [id, p] : replies) ours += p.js == latest;
        for (auto* js : retired) ours += js == latest;
        // With two unanswered calls on the latest context ours is 3: a count of 4 means WebKit
        // still holds it, a count of 3 that it does not. The reference of a slice read is not
        // counted as ours, so a read under way on that context makes the sweep wait longer.
        webkit_holds = G_OBJECT(latest)->ref_count > ours;
        g_object_unref(latest);
    }
    if (!webkit_holds) {
        // The only VM alive: going now is what WebKit's own release would do.
        auto gone = std::move(retired);
        retired.clear();
        for (auto* js : gone) g_object_unref(js);
        g_debug("released %zu retired script contexts", gone.size());
        return;
    }
    // One timer at a time. It clears its own id before it sweeps again, as that sweep must be able
    // to start the next five-second wait while WebKit still holds a context.
    if (sweep_source) return;
    sweep_source = g_timeout_add_seconds(5, [](gpointer data) -> gboolean {
        auto* self = static_cast<Impl*>(data);
        self->sweep_source = 0;
        self->sweep_retired();
        return G_SOURCE_REMOVE;
    }, this);
}

// Ends the wait begun by on_delete; a later call sees close_allowed or a null window and returns.
// Open dialogs are cancelled before the window they belong to is destroyed, and destroying it runs
// on_destroy.
void GtkShell::Impl::finish_close() {
    if (close_allowed || !window) return;
    close_allowed = true;
    if (dialogs) dialogs->cancel_open();
    gtk_widget_destroy(window);
}

// Builds the native menus from app_menu(). Predefined items run a WebKit editing command on the
// view, ordinary ones report their id to on_menu. The command or id is attached to the widget as
// object data, because the handlers have no captures and read it back from the item that was
// chosen.
void GtkShell::Impl::build_menu(GtkWidget* box) {
    GtkWidget* bar = gtk_menu_bar_new();
    for (const auto& sub : app_menu()) {
        GtkWidget* top = gtk_menu_item_new_with_label(sub.label.c_str());
        GtkWidget* menu = gtk_menu_new();
        for (const auto& item : sub.items) {
            GtkWidget* w = nullptr;
            if (item.kind == MenuItemKind::Separator) {
                w = gtk_separator_menu_item_new();
            } else if (item.kind == MenuItemKind::Predefined) {
                static const std::pair<const char*, std::pair<const char*, const char*>> edit[] = {
                    {"undo", {"Undo", WEBKIT_EDITING_COMMAND_UNDO}},   {"redo", {"Redo", WEBKIT_EDITING_COMMAND_REDO}},
                    {"cut", {"Cut", WEBKIT_EDITING_COMMAND_CUT}},      {"copy", {"Copy", WEBKIT_EDITING_COMMAND_COPY}},
                    {"paste", {"Paste", WEBKIT_EDITING_COMMAND_PASTE}},
                    {"select-all", {"Select All", WEBKIT_EDITING_COMMAND_SELECT_ALL}}};
                // A predefined name that is not in the table leaves w null, and the item is left
                // out of the menu.
                for (const auto& [name, pair] : edit) {
                    if (item.label != name) continue;
                    w = gtk_menu_item_new_with_label(pair.first);
                    // The command strings live as long as the program, so no free function is
                    // given; an item id, further down, is copied and freed with its widget.
                    g_object_set_data(G_OBJECT(w), "tivoro-editing-command", const_cast<char*>(pair.second));
                    g_signal_connect(w, "activate", G_CALLBACK(+[](GtkMenuItem* mi, Impl* self) {
                                         auto* cmd = static_cast<const char*>(g_object_get_data(G_OBJECT(mi), "tivoro-editing-command"));
                                         if (self->view && cmd) webkit_web_view_execute_editing_command(self->view, cmd);
                                     }), this);
                }
            } else {
                w = gtk_menu_item_new_with_label(item.label.c_str());
                if (!item.accelerator.empty()) {
                    guint key = 0;
                    GdkModifierType mods{};
                    gtk_accelerator_parse(gtk_accelerator_for(item.accelerator).c_str(), &key, &mods);
                    if (GtkWidget* label = gtk_bin_get_child(GTK_BIN(w)); GTK_IS_ACCEL_LABEL(label))
                        gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, mods);  // shown, not bound
                }
                g_object_set_data_full(G_OBJECT(w), "tivoro-menu-id", g_strdup(item.id.c_str()), g_free);
                g_signal_connect(w, "activate", G_CALLBACK(+[](GtkMenuItem* mi, Impl* self) {
                                     auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(mi), "tivoro-menu-id"));
                                     if (self->on_menu && id) self->on_menu(id);
                                 }), this);
            }
            if (w) gtk_menu_shell_append(GTK_MENU_SHELL(menu), w);
        }
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
        gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
    }
    // Marks the bar and its items visible; the no-show-all flag set next keeps the show_all on the
    // window in activate() from bringing the bar back.
    gtk_widget_show_all(bar);
    // The page draws its own menu bar; the native one stays built but hidden.
    gtk_widget_set_no_show_all(bar, TRUE);
    gtk_widget_hide(bar);
    gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
}

// Lays invisible handles over the edges of the view that start a window resize: strips 5 pixels
// thick along the sides and squares of 12 in the corners. A size of -1 is left to the fill
// alignment. The corners come last in the table, so they lie above the strips where the two
// overlap.
void GtkShell::Impl::add_resize_handles(GtkWidget* overlay) {
    // An undecorated X11 window has no resize borders of its own.
    struct Edge { GdkWindowEdge edge; GtkAlign h, v; int w, hgt; const char* cursor; };
    const int t = 5, c = 12;
    static const Edge edges[] = {
        {GDK_WINDOW_EDGE_NORTH, GTK_ALIGN_FILL, GTK_ALIGN_START, -1, t, "n-resize"},
        {GDK_WINDOW_EDGE_SOUTH, GTK_ALIGN_FILL, GTK_ALIGN_END, -1, t, "s-resize"},
        {GDK_WINDOW_EDGE_WEST, GTK_ALIGN_START, GTK_ALIGN_FILL, t, -1, "w-resize"},
        {GDK_WINDOW_EDGE_EAST, GTK_ALIGN_END, GTK_ALIGN_FILL, t, -1, "e-resize"},
        {GDK_WINDOW_EDGE_NORTH_WEST, GTK_ALIGN_START, GTK_ALIGN_START, c, c, "nw-resize"},
        {GDK_WINDOW_EDGE_NORTH_EAST, GTK_ALIGN_END, GTK_ALIGN_START, c, c, "ne-resize"},
        {GDK_WINDOW_EDGE_SOUTH_WEST, GTK_ALIGN_START, GTK_ALIGN_END, c, c, "sw-resize"},
        {GDK_WINDOW_EDGE_SOUTH_EAST, GTK_ALIGN_END, GTK_ALIGN_END, c, c, "se-resize"},
    };
    for (const auto& e : edges) {
        GtkWidget* box = gtk_event_box_new();
        // An event box without a visible window catches input but paints nothing, so the page
        // shows through.
        gtk_event_box_set_visible_window(GTK_EVENT_BOX(box), FALSE);
        gtk_widget_set_halign(box, e.h);
        gtk_widget_set_valign(box, e.v);
        gtk_widget_set_size_request(box, e.w, e.hgt);
        gtk_widget_add_events(box, GDK_BUTTON_PRESS_MASK | GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK);
        // The edge travels as an integer inside the pointer. North-west is 0 and is thus stored as
        // null, which reads back as 0.
        g_object_set_data(G_OBJECT(box), "tivoro-edge", GINT_TO_POINTER(e.edge));
        g_object_set_data(G_OBJECT(box), "tivoro-cursor", const_cast<char*>(e.cursor));
        g_signal_connect(box, "button-press-event", G_CALLBACK(+[](GtkWidget* w, GdkEventButton* ev, Impl* self) -> gboolean {
                             // Only the left button resizes, and not while the window is maximized
                             // or fullscreen; FALSE passes the press on.
                             if (ev->button != 1 || gtk_window_is_maximized(GTK_WINDOW(self->window)) || self->fullscreen)
                                 return FALSE;
                             auto edge = static_cast<GdkWindowEdge>(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(w), "tivoro-edge")));
                             gtk_window_begin_resize_drag(GTK_WINDOW(self->window), edge, 1, static_cast<gint>(ev->x_root),
                                                          static_cast<gint>(ev->y_root), ev->time);
                             return TRUE;
                         }), this);
        g_signal_connect(box, "enter-notify-event", G_CALLBACK(+[](GtkWidget* w, GdkEventCrossing*, gpointer) -> gboolean {
                             GdkWindow* win = gtk_widget_get_window(gtk_widget_get_toplevel(w));
                             auto* name = static_cast<const char*>(g_object_get_data(G_OBJECT(w), "tivoro-cursor"));
                             GdkCursor* cur = gdk_cursor_new_from_name(gdk_window_get_display(win), name);
                             // A cursor name that cannot be loaded gives null, which sets the
                             // default cursor. The window keeps its own reference, so ours can go
                             // at once.
                             gdk_window_set_cursor(win, cur);
                             if (cur) g_object_unref(cur);
                             return FALSE;
                         }), nullptr);
        g_signal_connect(box, "leave-notify-event", G_CALLBACK(+[](GtkWidget* w, GdkEventCrossing*, gpointer) -> gboolean {
                             gdk_window_set_cursor(gtk_widget_get_window(gtk_widget_get_toplevel(w)), nullptr);
                             return FALSE;
                         }), nullptr);
        gtk_overlay_add_overlay(GTK_OVERLAY(overlay), box);
    }
}

// Creates the view with what it needs before the first load: storage folders, the page's scheme,
// the two message channels, settings and signal handlers. The context, the content manager and the
// automation flag can be given to a view only at construction, so they are settled before
// g_object_new.
void GtkShell::Impl::build_view() {
    namespace fs = std::filesystem;
    fs::path data_dir = options.paths.app_data / "webview";
    const char* cache_home = std::getenv("XDG_CACHE_HOME");
    // An empty XDG_CACHE_HOME counts as unset. The application's identifier is added below, so the
    // cache has a folder of its own in either place.
    fs::path cache_dir = (cache_home && *cache_home) ? fs::path(cache_home)
                                                     : fs::path(g_get_home_dir()) / ".cache";
    cache_dir /= config::kIdentifier;
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
    context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);

    // The context must know the scheme before a page is loaded from it. Marked as secure, the page
    // may use the web features that need a secure context.
    webkit_web_context_register_uri_scheme(context, config::kScheme, serve_page_file, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, config::kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, config::kScheme);

    if (options.automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
    }

    content = webkit_user_content_manager_new();
    // The name is also the detail of the signal: messages posted to "tivoro" arrive only at
    // on_script_message, and slices have their own name and handler.
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "tivoro", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::tivoro", G_CALLBACK(on_script_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "tivoroSlices", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::tivoroSlices", G_CALLBACK(on_slice_message), this);
    if (startup_probe_wanted()) install_startup_probe(content);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
    // The presence of the variable decides, not its value: even an empty one or "0" turns this on.
    // The console setting below works the same way.
    webkit_settings_set_enable_developer_extras(settings, std::getenv("TIVORO_DEVTOOLS") != nullptr);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, std::getenv("TIVORO_CONSOLE_STDOUT") != nullptr);
    // With GL in software, compositing hands the window a whole new frame for any change, and X
    // copies and blends all of it (5 MB a frame at 1400x900): X fell behind, and the frames stopped
    // for a second or more each time its queue filled. Without it only the changed rectangles are
    // painted and drawn, and neither process loads GL (about 65 MiB less in the web process).
    if (gl_runs_in_software()) {
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        // The page then paints effects such as blurs on its own thread: it may leave them out.
        WebKitUserScript* mark = webkit_user_script_new(
            "document.documentElement.dataset.painting = 'software';", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
        // Added before the view exists, so the first page already gets the mark.
        webkit_user_content_manager_add_script(content, mark);
        webkit_user_script_unref(mark);
    }

    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                        "settings", settings, "is-controlled-by-automation",
                                        options.automation ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view, "create", G_CALLBACK(on_create), this);
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), this);
    g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), this);
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), this);
    g_signal_connect(view, "run-file-chooser", G_CALLBACK(on_run_file_chooser), this);
    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), this);
}

// Builds the window in an order that matters: build_view() creates the view that the overlay takes
// in, and the content is in place and its load requested before the window is first shown.
void GtkShell::Impl::activate() {
    window = gtk_application_window_new(app);
    gtk_window_set_title(GTK_WINDOW(window), config::kWindowTitle);
    gtk_window_set_default_size(GTK_WINDOW(window), config::kWindowWidth, config::kWindowHeight);
    GdkGeometry hints{};
    hints.min_width = config::kWindowMinWidth;
    hints.min_height = config::kWindowMinHeight;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(GTK_WINDOW(window), TRUE);
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), this);

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    build_menu(box);
    build_view();
    GtkWidget* overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view));
    add_resize_handles(overlay);
    gtk_box_pack_start(GTK_BOX(box), overlay, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window), box);

    std::string start = std::string(config::kOrigin) + "/index.html";
    webkit_web_view_load_uri(view, start.c_str());

    // The user never sees a framed window: the frame goes before the first show.
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(GTK_WIDGET(view));
    // Tells that the window and the view exist; the page's load has only been requested by then.
    if (on_ready) on_ready();
}

GtkShell::GtkShell(ShellOptions options, MainThread& main) : impl_(std::make_unique<Impl>(std::move(options), main)) {}
// Defined here because unique_ptr needs the complete Impl to delete it.
GtkShell::~GtkShell() = default;

// The setters only store. on_ready is called from activate(), so it has to be set before run();
// the others are looked up when they are needed. The dialogs pointer is borrowed and must stay
// valid while the window lives.
void GtkShell::set_invoke_handler(InvokeHandler handler) { impl_->invoke = std::move(handler); }
void GtkShell::set_artifact_reader(ArtifactSliceReader reader) { impl_->artifact_reader = std::move(reader); }
void GtkShell::set_on_ready(std::function<void()> fn) { impl_->on_ready = std::move(fn); }
void GtkShell::set_menu_handler(std::function<void(const std::string&)> fn) { impl_->on_menu = std::move(fn); }
void GtkShell::set_file_dialogs(FileDialogs* dialogs) { impl_->dialogs = dialogs; }

// Blocks in the GTK main loop until the application ends and returns its exit status. NON_UNIQUE
// makes each process an instance of its own, with no handover to one already running.
int GtkShell::run(int argc, char** argv) {
    impl_->app = gtk_application_new(config::kIdentifier, G_APPLICATION_NON_UNIQUE);
    // A repeated activation must not build a second window while the first exists.
    g_signal_connect(impl_->app, "activate", G_CALLBACK(+[](GtkApplication*, Impl* self) {
                         if (!self->window) self->activate();
                     }), impl_.get());
    // Our own flags are not GApplication's business.
    int gargc = argc > 0 ? 1 : 0;
    // With an argc of 3, GApplication is told 1, the program name alone, so it cannot reject
    // options it does not know.
    int rc = g_application_run(G_APPLICATION(impl_->app), gargc, argv);
    g_object_unref(impl_->app);
    return rc;
}

bool GtkShell::exists() const { return impl_->window != nullptr; }

// No value means there is no window, which is not the same as false.
std::optional<bool> GtkShell::is_maximized() const {
    if (!impl_->window) return std::nullopt;
    return gtk_window_is_maximized(GTK_WINDOW(impl_->window)) != FALSE;
}

// As in the other window commands, an error text means there is no window. No error means the
// change has been asked for; the window manager may carry it out later or not at all.
std::optional<std::string> GtkShell::set_maximized(bool on) {
    if (!impl_->window) return std::string("window not found");
    if (on) gtk_window_maximize(GTK_WINDOW(impl_->window));
    else gtk_window_unmaximize(GTK_WINDOW(impl_->window));
    return std::nullopt;
}

std::optional<std::string> GtkShell::minimize() {
    if (!impl_->window) return std::string("window not found");
    gtk_window_iconify(GTK_WINDOW(impl_->window));
    return std::nullopt;
}

// gtk_window_close sends a delete event, so on_delete still gives the page its time to save. The
// window normally still exists when this returns.
std::optional<std::string> GtkShell::close() {
    if (!impl_->window) return std::string("window not found");
    // A modal chooser's grab would swallow the close: it ends as cancelled first.
    if (impl_->dialogs) impl_->dialogs->cancel_open();
    gtk_window_close(GTK_WINDOW(impl_->window));
    return std::nullopt;
}

std::optional<bool> GtkShell::is_fullscreen() const {
    if (!impl_->window) return std::nullopt;
    return impl_->fullscreen;
}

std::optional<std::string> GtkShell::set_fullscreen(bool on) {
    if (!impl_->window) return std::string("window not found");
    if (on) gtk_window_fullscreen(GTK_WINDOW(impl_->window));
    else gtk_window_unfullscreen(GTK_WINDOW(impl_->window));
    impl_->fullscreen = on;  // the state event confirms it later
    return std::nullopt;
}

// Sends a named event to the page. Name and payload are copied into the task, so the caller's
// strings may go at once. The address is tested when the task runs, and the event is dropped if
// the view is gone or shows something else by then.
void GtkShell::deliver(const std::string& name, const std::string& payload_json) {
    Impl* self = impl_.get();
    self->main.post([self, name, payload_json] {
        if (!self->shows_own_origin()) return;
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&b, "{sv}", "name", g_variant_new_string(name.c_str()));
        g_variant_builder_add(&b, "{sv}", "payload", g_variant_new_string(payload_json.c_str()));
        // Name and payload travel as arguments, not as script text, so quotes in them need no
        // escaping; JSON.parse makes the payload a value in the page. No callback is given, so
        // nobody learns of a script error here.
        webkit_web_view_call_async_javascript_function(
            self->view,
            "if (window.__tivoro && window.__tivoro.__emit) window.__tivoro.__emit(name, JSON.parse(payload));", -1,
            g_variant_builder_end(&b), nullptr, nullptr, nullptr, nullptr, nullptr);
    });
}

}  // namespace tivoro
