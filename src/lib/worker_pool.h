#pragma once
// Threads that run the host's tasks. A task that throws is a bug in that task,
// never the end of the program: the exception is logged and the thread goes on
// with the next task. Each task boundary that can answer someone (a call, a
// subscription's events) turns exceptions into that answer itself; this is the
// net beneath them.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace tivoro {

class WorkerPool {
public:
    explicit WorkerPool(unsigned threads, std::string name);
    ~WorkerPool();  // stops and joins
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    boost::asio::any_io_executor executor() { return io_.get_executor(); }
    // Tasks that ended with an exception since the pool started.
    std::size_t escaped() const { return escaped_.load(); }

private:
    void work();
    std::string name_;
    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
    std::vector<std::thread> threads_;
    std::atomic<std::size_t> escaped_{0};
};

}  // namespace tivoro
