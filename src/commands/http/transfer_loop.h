#pragma once
// One thread that drives every transfer in flight through a libcurl multi
// handle, so a request waiting on the network holds no worker of the pool.
#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace tivoro::http {

class Transfer {
public:
    Transfer();
    virtual ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    CURL* easy() const { return easy_; }
    // Runs on the loop thread once the transfer has ended, unless it was aborted.
    virtual void finished(CURLcode code) = 0;

private:
    CURL* easy_;
};

class TransferLoop {
public:
    TransferLoop();
    ~TransferLoop();
    TransferLoop(const TransferLoop&) = delete;
    TransferLoop& operator=(const TransferLoop&) = delete;

    // From any thread.
    void start(std::shared_ptr<Transfer> t);
    // Ends `t` at once without calling finished(); nothing when it already ended.
    void abort(std::shared_ptr<Transfer> t);

    bool on_loop_thread() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    enum class OpKind { add, remove };
    struct Op {
        OpKind kind;
        std::shared_ptr<Transfer> transfer;
    };
    void post(Op op);
    void run();
    void apply(Op& op);

    CURLM* multi_;
    std::mutex mutex_;
    std::vector<Op> pending_;
    bool stopping_ = false;
    std::unordered_map<CURL*, std::shared_ptr<Transfer>> running_;  // loop thread only
    std::thread thread_;
};

}  // namespace tivoro::http
