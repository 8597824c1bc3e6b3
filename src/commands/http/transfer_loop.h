#pragma once
// Drives every transfer in flight through one libcurl multi handle. A thread
// of its own waits on curl's sockets and timer with epoll, so a request
// waiting on the network holds no worker of the pool.
//
// The thread that starts a transfer drives it itself until it would wait
// (connect, send the request), and while few transfers are in flight it goes
// on waiting for the answer briefly (at most a millisecond per wait, a few in
// all) before it leaves the sockets to the loop's thread: a hand-over costs a
// thread wake-up and several system calls per request, which on loopback or a
// near server is a good share of the request. A slower answer, or many at
// once, wait on the loop and hold no worker.
// Every call into the multi handle happens under one mutex; nothing waits
// while holding it.
#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tivoro::http {

class Transfer {
public:
    Transfer();
    virtual ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    CURL* easy() const { return easy_; }
    // Runs once the transfer has ended, unless it was aborted: on the loop's
    // thread, or on a thread that was starting a transfer.
    // Curl's callbacks for this transfer run on one thread at a time, with
    // the loop's mutex held: they must not call into the loop.
    virtual void finished(CURLcode code) = 0;

private:
    friend class TransferLoop;
    CURL* easy_;
    bool aborted_ = false;  // under the loop's mutex
};

class TransferLoop {
public:
    TransferLoop();
    ~TransferLoop();
    TransferLoop(const TransferLoop&) = delete;
    TransferLoop& operator=(const TransferLoop&) = delete;

    // From any thread but curl's callbacks. Drives `t` on the calling thread
    // as long as it need not wait, so finished() may run before this returns.
    void start(std::shared_ptr<Transfer> t);
    bool on_loop_thread() const { return std::this_thread::get_id() == thread_.get_id(); }
    // Ends `t` at once without calling finished(); nothing when it already ended.
    // An abort that comes before start() keeps `t` from starting at all.
    void abort(std::shared_ptr<Transfer> t);

private:
    using Clock = std::chrono::steady_clock;
    using Ended = std::vector<std::pair<std::shared_ptr<Transfer>, CURLcode>>;
    struct Watch {
        int want = 0;                // curl's CURL_POLL_* for the socket
        std::uint32_t watched = 0;   // what epoll watches for it
        bool dirty = false;          // in dirty_
        CURL* owner = nullptr;       // the transfer curl named for it last
    };

    static int on_socket(CURL* easy, curl_socket_t s, int what, void* loop, void* socketp);
    static int on_timer(CURLM* multi, long timeout_ms, void* loop);
    void run();
    // With the mutex held: runs what is due, and when `drive`, sockets that are
    // ready at once; then collects ended transfers into `ended` and brings the
    // epoll set and the timer up to date.
    void settle(Ended& ended, bool drive);
    // With the mutex held through `lock`, which it lets go of while waiting:
    // waits on the sockets of `t` while they are held out of the epoll set,
    // then puts them in.
    void linger(std::unique_lock<std::mutex>& lock, const std::shared_ptr<Transfer>& t, Ended& ended);
    bool held(const Watch& w) const;
    bool every_transfer_lingers() const;
    bool drive_ready_sockets();
    void act(curl_socket_t s, int events);
    void collect_finished(Ended& ended);
    void sync_watches();
    void arm_timer();
    static void notify(Ended& ended);

    CURLM* multi_ = nullptr;
    int epoll_fd_ = -1, wake_fd_ = -1, timer_fd_ = -1;
    std::atomic<bool> stopping_{false};
    std::thread thread_;

    // All below under mutex_.
    std::mutex mutex_;
    std::unordered_map<CURL*, std::shared_ptr<Transfer>> running_;
    std::unordered_map<curl_socket_t, Watch> watches_;
    std::vector<curl_socket_t> dirty_;
    std::vector<CURL*> lingering_;  // transfers whose sockets epoll is not to watch yet
    std::optional<Clock::time_point> deadline_;  // curl's timer
    std::optional<Clock::time_point> armed_;     // what timer_fd_ is set to
};

}  // namespace tivoro::http
