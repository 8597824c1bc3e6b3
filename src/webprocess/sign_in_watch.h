#pragma once

// Shared by the sign-in window and its web-process extension.
namespace tivoro::sign_in_watch {

// The extension's message to the sign-in view; its parameter is one string,
// the text of the console message WebKit wrote for the refused load.
inline constexpr const char* kBlockedLoadMessage = "tivoro.sign-in.blocked-load";

// The folder beside the program that holds the extension, and nothing else:
// WebKit loads every module it finds there.
inline constexpr const char* kFolder = "webprocess";

}  // namespace tivoro::sign_in_watch
