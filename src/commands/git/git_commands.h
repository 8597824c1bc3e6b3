#pragma once
#include <filesystem>
#include <string>

#include "ipc/command.h"
#include "platform/main_thread.h"
#include "platform/url_opener.h"

namespace tivoro {

struct GitDeps {
    MainThread& main;
    UrlOpener& urls;  // opens folders with the desktop's handler
};

// git_execute, git_status, git_check_available, git_detect_path, git_dir_exists,
// git_create_dir, git_write_file, git_read_file, git_remove_dir, git_delete_file,
// git_list_dir, git_open_in_editor, git_open_in_vscode, git_detect_vscode.
CommandTable git_commands(GitDeps deps);

// Git's output trimmed of surrounding white space, invalid UTF-8 replaced.
std::string clean_output(const std::string& bytes);

// "file://" and the absolute path, percent-encoded.
std::string file_uri(const std::filesystem::path& path);

}  // namespace tivoro
