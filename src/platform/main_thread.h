#pragma once
#include <functional>

namespace tivoro {

// The one thread hop: runs `fn` on the UI thread, soon, in posting order.
class MainThread {
public:
    virtual ~MainThread() = default;
    virtual void post(std::function<void()> fn) = 0;
};

}  // namespace tivoro
