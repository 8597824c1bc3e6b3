#pragma once
// Options the web engine reads from the environment as its processes start.
//
// A collection run gives every script a fresh worker, so the web process makes
// and ends a JavaScript VM, on a thread of its own, twice per request. With the
// engine's own allocator each such thread zeroes fresh pages, hands them back
// when it ends and spins on the allocator's locks against the workers loading
// beside it: half of the web process's CPU in a run. `Malloc=1` sends the
// engine's allocations to the C library's malloc, whose arenas outlive the
// threads and are taken again by the next worker. The engine reads only
// whether the variable is there, not its value.
#include <vector>

namespace tivoro {

struct WebEngineOption {
    const char* name;
    const char* value;
};

using EnvironmentLookup = const char* (*)(const char* name);

// The options to set: every one the user has not set in the environment
// (any value of their own, even an empty one, stands).
std::vector<WebEngineOption> web_engine_options_to_set(EnvironmentLookup lookup);

// Sets them for this process and the web processes it starts. Call at start,
// before any other thread exists (setenv races with getenv), and before the
// first web view.
void choose_web_engine_options();

}  // namespace tivoro
