#pragma once
#include <optional>
#include <string>

namespace tivoro {

// The main window as the commands see it. Every call happens on the UI thread.
// A failure is answered as its text; std::nullopt means it went through.
class MainWindow {
public:
    virtual ~MainWindow() = default;
    virtual bool exists() const = 0;
    virtual std::optional<bool> is_maximized() const = 0;
    virtual std::optional<std::string> set_maximized(bool on) = 0;
    virtual std::optional<std::string> minimize() = 0;
    virtual std::optional<std::string> close() = 0;
    virtual std::optional<bool> is_fullscreen() const = 0;
    virtual std::optional<std::string> set_fullscreen(bool on) = 0;
};

}  // namespace tivoro
