#pragma once
#include <boost/asio/any_io_executor.hpp>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ipc/command.h"
#include "platform/file_dialogs.h"

namespace tivoro {

struct FilesDeps {
    FileDialogs& dialogs;
    boost::asio::any_io_executor executor;  // where chosen files are written
};

// select_file, select_folder, save_file. Each opens one dialog and settles its
// reply when the dialog answers; no worker waits for the user.
CommandTable file_commands(FilesDeps deps);

// Standard base64 with canonical "=" padding; std::nullopt when `text` is not that.
std::optional<std::string> decode_base64(std::string_view text);

// A path as the page is shown it: its bytes when they are UTF-8, else with U+FFFD
// in place of what is not. The file itself is always reached by its real bytes.
std::string display_path(const std::filesystem::path& path);

}  // namespace tivoro
