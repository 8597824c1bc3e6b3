/*
 * Starts, grows and joins the threads that share one io_context. Each thread loops in work(), and
 * queued() adds another when waiting and running tasks outnumber them. The work guard keeps idle
 * threads inside run() until the destructor stops the context.
 */
#include "lib/worker_pool.h"

#include <cstdio>
#include <exception>

namespace tivoro {

WorkerPool::WorkerPool(unsigned max_threads, std::string name)
    : name_(std::move(name)),
      max_(std::max(1u, max_threads)),
      io_(static_cast<int>(max_)),
      guard_(io_.get_executor()) {
    threads_.reserve(max_);
    threads_.emplace_back([this] { work(); });
    started_ = 1;
}

WorkerPool::~WorkerPool() {
    guard_.reset();
    io_.stop();
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(threads_mutex_);
        stopping_ = true;
        // Swapped out so that the joins happen without the lock, which a task still running may
        // need in queued().
        threads.swap(threads_);
    }
    for (auto& t : threads) t.join();
}

void WorkerPool::queued() {
    // With one thread, busy, a new task gives 0 + 1 + 1 = 2, so a second thread is wanted.
    unsigned waiting = queued_.fetch_add(1) + 1 + busy_.load();
    if (waiting <= started_.load() || started_.load() >= max_) return;
    std::lock_guard lock(threads_mutex_);
    // Checked again under the lock, since another caller may just have added a thread.
    if (stopping_ || threads_.size() >= max_ || waiting <= threads_.size()) return;
    try {
        threads_.emplace_back([this] { work(); });
        started_ = static_cast<unsigned>(threads_.size());
    } catch (const std::system_error& e) {
        // The threads already started take the task.
        std::fprintf(stderr, "%s: cannot start a thread: %s\n", name_.c_str(), e.what());
    }
}

void WorkerPool::work() {
    // run() returns when a handler throws; the context stays usable, so the
    // thread logs it and takes the next task.
    for (;;) {
        try {
            io_.run();
            return;
        } catch (const std::exception& e) {
            escaped_.fetch_add(1);
            std::fprintf(stderr, "%s: a task failed: %s\n", name_.c_str(), e.what());
        } catch (...) {
            escaped_.fetch_add(1);
            std::fprintf(stderr, "%s: a task failed\n", name_.c_str());
        }
    }
}

}  // namespace tivoro
