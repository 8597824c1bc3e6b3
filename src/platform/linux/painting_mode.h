#pragma once
// Whether the web view should paint its layers on the CPU. Without a GPU, Mesa
// runs GL in software (llvmpipe): each of WebKit's GPU painting threads then
// compiles its shaders on the CPU before it draws, which made the first frame
// of the window take over a second. Skia's CPU painting draws the same frame in
// a few tens of milliseconds there.
#include <filesystem>

namespace tivoro {

struct PaintingEnvironment {
    const char* cpu_rendering = nullptr;         // WEBKIT_SKIA_ENABLE_CPU_RENDERING as set by the user
    const char* libgl_always_software = nullptr;  // LIBGL_ALWAYS_SOFTWARE
    std::filesystem::path dri_dir = "/dev/dri";
};

// True when the user left the choice open and GL would run in software: it is
// forced so, or no GPU render node can be opened.
bool cpu_painting_preferred(const PaintingEnvironment& env);

// Sets WEBKIT_SKIA_ENABLE_CPU_RENDERING=1 for the web processes when
// cpu_painting_preferred holds for this process's environment. Call at start,
// before any other thread exists (setenv races with getenv).
void choose_painting_mode();

// Whether GL would run in software here, whatever the user chose for painting.
bool gl_runs_in_software();

}  // namespace tivoro
