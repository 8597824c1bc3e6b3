/*
 * Uses two environment variables and a scan of the device folder to decide whether GL would run in
 * software, and can record a choice of CPU painting in the environment. Both callers go through
 * cpu_painting_preferred and differ in whether they pass on the user's painting variable.
 */
#include "platform/linux/painting_mode.h"

#include <glib.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <system_error>

namespace tivoro {

namespace {

bool has_render_node(const std::filesystem::path& dri_dir) {
    std::error_code ec;
    // A missing or unreadable folder sets ec, which ends the loop as if no node existed.
    for (std::filesystem::directory_iterator it(dri_dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind("renderD", 0) == 0 && access(it->path().c_str(), R_OK | W_OK) == 0) return true;
    }
    return false;
}

}  // namespace

bool cpu_painting_preferred(const PaintingEnvironment& env) {
    if (env.cpu_rendering) return false;  // the user's own choice stands, either way
    const char* forced = env.libgl_always_software;
    if (forced && *forced && std::strcmp(forced, "0") != 0) return true;
    return !has_render_node(env.dri_dir);
}

void choose_painting_mode() {
    PaintingEnvironment env;
    env.cpu_rendering = std::getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING");
    env.libgl_always_software = std::getenv("LIBGL_ALWAYS_SOFTWARE");
    if (cpu_painting_preferred(env)) g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
}

bool gl_runs_in_software() {
    PaintingEnvironment env;
    // cpu_rendering stays null, so the early return for the user's choice is not taken.
    env.libgl_always_software = std::getenv("LIBGL_ALWAYS_SOFTWARE");
    return cpu_painting_preferred(env);
}

}  // namespace tivoro
