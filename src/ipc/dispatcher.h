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
    void add(CommandTable table);

    // Starts the command and answers true, or answers false when no command has that name
    // (the caller then rejects with not_found_text). Never waits for the command.
    bool dispatch(const std::string& name, json args, Reply reply) const;

    static std::string not_found_text(const std::string& name) { return "Command " + name + " not found"; }

    std::vector<std::string> names() const;

private:
    boost::asio::any_io_executor executor_;
    std::unordered_map<std::string, CommandBody> commands_;
    std::size_t min_len_ = SIZE_MAX, max_len_ = 0;
};

}  // namespace tivoro
