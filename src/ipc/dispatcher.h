#pragma once
// Finds a command by exact name and runs its body as a task on the worker pool.
#include <boost/asio/any_io_executor.hpp>
#include <string>
#include <unordered_map>

#include "ipc/command.h"

namespace tivoro {

class Dispatcher {
public:
    explicit Dispatcher(boost::asio::any_io_executor executor) : executor_(std::move(executor)) {}

    // Adds a family's commands; a name registered twice is a start-up error.
    // Families whose calls may wait on the file system, a process or the session
    // bus run on `own`, so a call stuck there never holds up any other family.
    void add(CommandTable table);
    void add(CommandTable table, boost::asio::any_io_executor own);

    // Starts the command and answers true, or answers false when no command has that name
    // (the caller then rejects with not_found_text). Never waits for the command.
    bool dispatch(const std::string& name, json args, Reply reply) const;

    static std::string not_found_text(const std::string& name) { return "Command " + name + " not found"; }

    std::vector<std::string> names() const;

private:
    boost::asio::any_io_executor executor_;
    struct Entry {
        CommandBody body;
        boost::asio::any_io_executor executor;
    };
    std::unordered_map<std::string, Entry> commands_;
    std::size_t min_len_ = SIZE_MAX, max_len_ = 0;
};

}  // namespace tivoro
