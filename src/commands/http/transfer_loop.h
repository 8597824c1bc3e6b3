#pragma once
// Drives every transfer in flight through one libcurl multi handle on the
// worker pool: curl's sockets and timer are waited on by the pool's reactor,
// and every call into curl runs on one strand. A request waiting on the
// network holds no thread, and the thread that starts a transfer usually goes
// on to drive it, with no hand-over to another thread.
#include <curl/curl.h>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <memory>
#include <unordered_map>

namespace tivoro::http {

class Transfer {
public:
    Transfer();
    virtual ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    CURL* easy() const { return easy_; }
    // Runs on the loop's strand once the transfer has ended, unless it was aborted.
    // Curl's callbacks for this transfer run on that strand too.
    virtual void finished(CURLcode code) = 0;

private:
    CURL* easy_;
};

class TransferLoop {
public:
    explicit TransferLoop(boost::asio::any_io_executor executor);
    // The pool must have stopped running this loop's work before it goes.
    ~TransferLoop();
    TransferLoop(const TransferLoop&) = delete;
    TransferLoop& operator=(const TransferLoop&) = delete;

    // From any thread.
    void start(std::shared_ptr<Transfer> t);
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

    boost::asio::any_io_executor executor_;
    boost::asio::strand<boost::asio::any_io_executor> strand_;
    boost::asio::steady_timer timer_;
    CURLM* multi_;
    // Strand only.
    std::unordered_map<curl_socket_t, std::shared_ptr<Socket>> sockets_;
    std::unordered_map<CURL*, std::shared_ptr<Transfer>> running_;
};

}  // namespace tivoro::http
