#pragma once
#include "platform/main_thread.h"

namespace tivoro {

// Posts onto the default GLib main context; the closure is freed by its destroy-notify.
class GlibMainThread : public MainThread {
public:
    void post(std::function<void()> fn) override;
};

}  // namespace tivoro
