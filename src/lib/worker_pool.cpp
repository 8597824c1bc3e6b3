#include "lib/worker_pool.h"

#include <cstdio>
#include <exception>

namespace tivoro {

WorkerPool::WorkerPool(unsigned threads, std::string name)
    : name_(std::move(name)), io_(static_cast<int>(threads)), guard_(io_.get_executor()) {
    threads_.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
    guard_.reset();
    io_.stop();
    for (auto& t : threads_) t.join();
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
