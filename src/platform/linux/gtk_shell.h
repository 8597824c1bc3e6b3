#pragma once
// The GTK + WebKitGTK shell: the application, window "main", its web view, the
// page's scheme, the IPC channel and event delivery. Only this folder sees GTK.
#include <functional>
#include <memory>
#include <string>

#include "ipc/command.h"
#include "ipc/events.h"
#include "platform/file_dialogs.h"
#include "platform/main_thread.h"
#include "platform/paths.h"
#include "platform/window.h"

namespace tivoro {

struct ShellOptions {
    bool automation = false;
    AppPaths paths;
};

// Receives every command call the page makes: name, argument object, answer channel.
using InvokeHandler = std::function<void(const std::string& name, json args, Reply reply)>;

// Answers the page's reads of stored bodies' slices ("/artifact/<id>" and "start=A&end=B"):
// the slice as base64, or the error's text. Runs on a thread of its own, never the main one.
struct SliceText {
    bool ok;
    std::string text;
};
using ArtifactSliceReader = std::function<SliceText(const std::string& path, const std::string& query)>;

class GtkShell : public MainWindow, public EventSink {
public:
    GtkShell(ShellOptions options, MainThread& main);
    ~GtkShell() override;

    void set_invoke_handler(InvokeHandler handler);
    void set_artifact_reader(ArtifactSliceReader reader);
    // Runs once the window has been shown (the setup hook's last steps).
    void set_on_ready(std::function<void()> fn);
    // Menu clicks, by id.
    void set_menu_handler(std::function<void(const std::string&)> fn);
    // The dialogs behind the page's own file inputs and the destination of its
    // downloads. Without them file inputs use WebKit's chooser and downloads are refused.
    void set_file_dialogs(FileDialogs* dialogs);

    // Runs the event loop until the last window closes.
    int run(int argc, char** argv);

    // MainWindow (UI thread only)
    bool exists() const override;
    std::optional<bool> is_maximized() const override;
    std::optional<std::string> set_maximized(bool on) override;
    std::optional<std::string> minimize() override;
    std::optional<std::string> close() override;
    std::optional<bool> is_fullscreen() const override;
    std::optional<std::string> set_fullscreen(bool on) override;

    // EventSink (any thread)
    void deliver(const std::string& name, const std::string& payload_json) override;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace tivoro
