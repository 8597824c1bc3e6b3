#pragma once
// Child processes without a shell: the program and its arguments go to exec as
// a list. Each run is waited on by a thread of its own, never by the worker pool.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tivoro {

struct ProcessLaunch {
    std::string program;  // looked up on PATH when it holds no "/"
    std::vector<std::string> args;
    std::optional<std::filesystem::path> cwd;
    // Set (a value) or remove (no value) on top of this process's environment.
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    std::optional<std::chrono::milliseconds> timeout;
};

struct ProcessResult {
    enum class Status { Exited, TimedOut, FailedToStart };
    Status status = Status::FailedToStart;
    int exit_code = -1;  // when Exited; -1 when a signal ended it
    std::string out, err;
    std::string error;  // when FailedToStart: the system's text
};

// Runs the child with standard input on /dev/null, in a session of its own (no
// controlling terminal to prompt on), output captured. A run past its time limit
// has its whole process group killed and reaped before the answer.
ProcessResult run_process(const ProcessLaunch& launch);

// run_process on a new thread; `done` runs on that thread.
void run_process_async(ProcessLaunch launch, std::function<void(ProcessResult)> done);

// Starts the child and leaves it running (output discarded); a thread reaps it
// when it ends. std::nullopt, or the reason it did not start.
std::optional<std::string> start_detached(const ProcessLaunch& launch);

// The first executable regular file named `program` in the PATH folders.
std::optional<std::filesystem::path> find_on_path(const std::string& program);

}  // namespace tivoro
