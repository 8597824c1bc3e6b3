#pragma once
#include <boost/asio/any_io_executor.hpp>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ipc/command.h"
#include "platform/file_dialogs.h"

namespace tivoro {

struct FilesDeps {
    FileDialogs& dialogs;
    boost::asio::any_io_executor executor;  // where chosen files are written
    // Opens a stored body by its id for save_file's `artifactId` (answers the
    // descriptor, throws with the reason); empty where there is no store.
    std::function<int(const std::string& id)> open_stored_body = {};
};

// select_file, select_folder, save_file. Each opens one dialog and settles its
// reply when the dialog answers; no worker waits for the user. save_file writes
// `content`, or with `artifactId` a stored body copied from the store piece by
// piece, so a body of gigabytes is saved without being held.
CommandTable file_commands(FilesDeps deps);

// Standard base64 with canonical "=" padding; std::nullopt when `text` is not that.
std::optional<std::string> decode_base64(std::string_view text);

// A path as the page is shown it: its bytes when they are UTF-8, else with U+FFFD
// in place of what is not. The file itself is always reached by its real bytes.
std::string display_path(const std::filesystem::path& path);

}  // namespace tivoro
