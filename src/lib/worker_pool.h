#pragma once
// Threads that run the host's tasks. A task that throws is a bug in that task,
// never the end of the program: the exception is logged and the thread goes on
// with the next task. Each task boundary that can answer someone (a call, a
// subscription's events) turns exceptions into that answer itself; this is the
// net beneath them.
// The pool starts with one thread and adds one whenever a task is handed to it
// while every thread it has is taken, up to its limit: an idle program holds no
// thread (stack, malloc arena) it has never needed, and a burst still finds as
// many threads as before. Threads, once started, stay until the pool ends.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/execution.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/require.hpp>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace tivoro {

class WorkerPool {
public:
    explicit WorkerPool(unsigned max_threads, std::string name);
    ~WorkerPool();  // stops and joins
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    boost::asio::any_io_executor executor();
    // Tasks that ended with an exception since the pool started.
    std::size_t escaped() const { return escaped_.load(); }
    // Threads started so far.
    unsigned threads() const { return started_.load(); }

private:
    template <typename Inner>
    class Executor;

    void work();
    // A task is about to be queued: starts a thread when none would be free for it.
    void queued();

    std::string name_;
    unsigned max_;
    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
    std::mutex threads_mutex_;
    std::vector<std::thread> threads_;  // under threads_mutex_
    bool stopping_ = false;             // under threads_mutex_
    std::atomic<unsigned> started_{0};
    std::atomic<unsigned> queued_{0};   // handed over, not yet begun
    std::atomic<unsigned> busy_{0};     // running on a thread of the pool
    std::atomic<std::size_t> escaped_{0};
};

// The io_context's executor with a count of the tasks it is handed, so the pool
// sees when they outnumber its threads. A task run at once on a thread of the
// pool (a completion) is not queued, but its thread counts as taken while it runs.
template <typename Inner>
class WorkerPool::Executor {
public:
    Executor(Inner inner, WorkerPool* pool) noexcept : inner_(std::move(inner)), pool_(pool) {}

    template <typename F>
    void execute(F&& f) const {
        if (boost::asio::query(inner_, boost::asio::execution::blocking) !=
                boost::asio::execution::blocking.never &&
            inner_.running_in_this_thread()) {
            // Runs now on this thread, which is taken until it returns.
            pool_->busy_.fetch_add(1);
            Done done{pool_};
            inner_.execute(std::forward<F>(f));
            return;
        }
        pool_->queued();
        inner_.execute([pool = pool_, f = std::decay_t<F>(std::forward<F>(f))]() mutable {
            pool->queued_.fetch_sub(1);
            pool->busy_.fetch_add(1);
            Done done{pool};
            f();
        });
    }

    template <typename Property>
    auto query(const Property& p) const noexcept -> decltype(boost::asio::query(std::declval<const Inner&>(), p)) {
        return boost::asio::query(inner_, p);
    }

    template <typename Property>
    auto require(const Property& p) const noexcept
        -> Executor<std::decay_t<decltype(boost::asio::require(std::declval<const Inner&>(), p))>> {
        return {boost::asio::require(inner_, p), pool_};
    }

    template <typename Property>
    auto prefer(const Property& p) const noexcept
        -> Executor<std::decay_t<decltype(boost::asio::prefer(std::declval<const Inner&>(), p))>> {
        return {boost::asio::prefer(inner_, p), pool_};
    }

    friend bool operator==(const Executor& a, const Executor& b) noexcept {
        return a.pool_ == b.pool_ && a.inner_ == b.inner_;
    }
    friend bool operator!=(const Executor& a, const Executor& b) noexcept { return !(a == b); }

private:
    struct Done {
        WorkerPool* pool;
        ~Done() { pool->busy_.fetch_sub(1); }
    };
    Inner inner_;
    WorkerPool* pool_;
};

inline boost::asio::any_io_executor WorkerPool::executor() {
    return Executor<boost::asio::io_context::executor_type>(io_.get_executor(), this);
}

}  // namespace tivoro
