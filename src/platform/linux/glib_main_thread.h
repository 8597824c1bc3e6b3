#pragma once
#include <thread>

#include "platform/main_thread.h"

namespace tivoro {

// Posts onto the default GLib main context; the closure is freed by its destroy-notify.
// Construct it on the thread that runs the GTK main loop.
class GlibMainThread : public MainThread {
public:
    void post(std::function<void()> fn) override;

private:
    std::thread::id main_ = std::this_thread::get_id();
};

}  // namespace tivoro
