#pragma once
// Drives every transfer in flight through one libcurl multi handle, on a
// thread of its own that waits on curl's sockets and timer with one epoll
// reactor. A request waiting on the network holds no worker of the pool, and
// one thread serves every event without handing work to other threads (on a
// shared pool each event costs several thread wake-ups).
#include <curl/curl.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <memory>
#include <thread>
#include <unordered_map>

namespace tivoro::http {

class Transfer {
public:
    Transfer();
    virtual ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    CURL* easy() const { return easy_; }
    // Runs on the loop's thread once the transfer has ended, unless it was aborted.
    // Curl's callbacks for this transfer run on that thread too.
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
    bool on_loop_thread() const { return std::this_thread::get_id() == thread_.get_id(); }
    // Ends `t` at once without calling finished(); nothing when it already ended.
    void abort(std::shared_ptr<Transfer> t);

private:
    struct Socket;
    static int on_socket(CURL* easy, curl_socket_t s, int what, void* loop, void* socketp);
    static int on_timer(CURLM* multi, long timeout_ms, void* loop);
    void add(std::shared_ptr<Transfer> t);
    void watch(const std::shared_ptr<Socket>& sock);
    void act(curl_socket_t s, int events);
    void collect_finished();

    boost::asio::io_context io_{1};
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
    boost::asio::steady_timer timer_;
    CURLM* multi_;
    std::thread thread_;
    // Loop thread only.
    std::unordered_map<curl_socket_t, std::shared_ptr<Socket>> sockets_;
    std::unordered_map<CURL*, std::shared_ptr<Transfer>> running_;
    bool act_queued_ = false;
};

}  // namespace tivoro::http
