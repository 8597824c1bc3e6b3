/*
 * Registers commands by name and runs each call on the executor stored with its command.
 * Exceptions leaving a body become rejections.
 */
#include "ipc/dispatcher.h"

#include <boost/asio/post.hpp>
#include <stdexcept>

namespace tivoro {

void Dispatcher::add(CommandTable table) { add(std::move(table), executor_); }

void Dispatcher::add(CommandTable table, boost::asio::any_io_executor own) {
    for (auto& command : table) {
        // Names must be unique across all tables, not just within one.
        if (commands_.count(command.name)) throw std::logic_error("command registered twice: " + command.name);
        min_len_ = std::min(min_len_, command.name.size());
        max_len_ = std::max(max_len_, command.name.size());
        commands_.emplace(command.name, Entry{std::move(command.body), own});
    }
}

// False means nothing was posted and the reply is still unsettled, so the caller must answer it.
bool Dispatcher::dispatch(const std::string& name, json args, Reply reply) const {
    // Registered names span a small range of lengths; anything outside it cannot match.
    if (name.size() < min_len_ || name.size() > max_len_) return false;
    auto it = commands_.find(name);
    if (it == commands_.end()) return false;
    // The task keeps a pointer into commands_, so the entry must stay in place until queued calls
    // finish.
    const CommandBody* body = &it->second.body;
    boost::asio::post(it->second.executor, [body, name, args = std::move(args), reply]() mutable {
        CommandCall call{Args(name, std::move(args)), reply};
        try {
            (*body)(call);
        } catch (const std::exception& e) {
            // If the body already settled the reply, this rejection is dropped.
            reply.reject(e.what());
        } catch (...) {
            reply.reject("command " + name + " failed");
        }
    });
    return true;
}

std::vector<std::string> Dispatcher::names() const {
    std::vector<std::string> out;
    for (const auto& [k, _] : commands_) out.push_back(k);
    return out;
}

}  // namespace tivoro
