#pragma once

namespace tivoro {

// Starts the host and runs the window event loop until the last window closes.
int run(int argc, char** argv);

}  // namespace tivoro
