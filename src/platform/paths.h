#pragma once
#include <filesystem>

namespace tivoro {

struct AppPaths {
    std::filesystem::path app_data;  // $XDG_DATA_HOME/com.quillbend.tivoro
    std::filesystem::path temp;      // the system temporary folder
};

// From the environment: XDG_DATA_HOME (else ~/.local/share) and the temporary folder.
AppPaths default_app_paths();

}  // namespace tivoro
