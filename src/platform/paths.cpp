/*
 * Builds both folders from environment variables, treating an empty one like a missing one.
 * Without XDG_DATA_HOME and HOME, the data folder goes under the system's temporary folder, so a
 * path always results.
 */
#include "platform/paths.h"

#include <cstdlib>

#include "lib/app_config.h"

namespace tivoro {

AppPaths default_app_paths() {
    namespace fs = std::filesystem;
    fs::path data;
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) {
        data = x;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        data = fs::path(home) / ".local" / "share";
    } else {
        data = fs::temp_directory_path();
    }
    fs::path tmp;
    if (const char* t = std::getenv("TMPDIR"); t && *t) tmp = t; else tmp = "/tmp";
    return AppPaths{data / config::kIdentifier, tmp};
}

}  // namespace tivoro
