#include "commands/http/transfer_loop.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace tivoro::http {

namespace {
struct GlobalInit {
    GlobalInit() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};
void ensure_global_init() { static GlobalInit once; }
}  // namespace

namespace {
// Handles of ended transfers, reset to their defaults for the next one: a new
// handle costs its allocations (and, for its large buffers, fresh pages) each time.
class HandlePool {
public:
    CURL* take() {
        {
            std::lock_guard lock(mutex_);
            if (!free_.empty()) {
                CURL* e = free_.back();
                free_.pop_back();
                return e;
            }
        }
        return curl_easy_init();
    }
    void give(CURL* e) {
        curl_easy_reset(e);
        {
            std::lock_guard lock(mutex_);
            if (free_.size() < kKept) {
                free_.push_back(e);
                return;
            }
        }
        curl_easy_cleanup(e);
    }

private:
    static constexpr std::size_t kKept = 64;
    std::mutex mutex_;
    std::vector<CURL*> free_;
};

// Never destroyed: transfers may end during static destruction.
HandlePool& handle_pool() {
    static auto* pool = new HandlePool;
    return *pool;
}
}  // namespace

Transfer::Transfer() : easy_((ensure_global_init(), handle_pool().take())) {
    if (!easy_) throw std::runtime_error("failed to create an HTTP transfer");
}

Transfer::~Transfer() { handle_pool().give(easy_); }

// One of curl's sockets as the reactor sees it. The descriptor only watches:
// curl owns and closes the file descriptor.
struct TransferLoop::Socket {
    Socket(boost::asio::io_context& io, curl_socket_t fd) : fd(fd), d(io, fd) {}
    ~Socket() { let_go(); }
    void forget() {
        gone = true;
        let_go();
    }
    void let_go() noexcept {
        try {
            if (d.is_open()) d.release();
        } catch (...) {
        }
    }
    curl_socket_t fd;
    boost::asio::posix::stream_descriptor d;
    int want = 0;
    bool reading = false, writing = false, gone = false;
};

TransferLoop::TransferLoop() : work_(io_.get_executor()), timer_(io_) {
    ensure_global_init();
    multi_ = curl_multi_init();
    if (!multi_) throw std::runtime_error("failed to create the HTTP transfer loop");
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &TransferLoop::on_socket);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &TransferLoop::on_timer);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
    thread_ = std::thread([this] { io_.run(); });
}

TransferLoop::~TransferLoop() {
    work_.reset();
    io_.stop();
    thread_.join();
    for (auto& [easy, t] : running_) curl_multi_remove_handle(multi_, easy);
    running_.clear();
    for (auto& [fd, sock] : sockets_) sock->forget();
    sockets_.clear();
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, nullptr);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, nullptr);
    curl_multi_cleanup(multi_);
}

void TransferLoop::start(std::shared_ptr<Transfer> t) {
    boost::asio::dispatch(io_, [this, t = std::move(t)]() mutable { add(std::move(t)); });
}

void TransferLoop::abort(std::shared_ptr<Transfer> t) {
    if (!t) return;
    boost::asio::dispatch(io_, [this, t = std::move(t)] {
        auto it = running_.find(t->easy());
        if (it == running_.end() || it->second != t) return;
        running_.erase(it);
        curl_multi_remove_handle(multi_, t->easy());
        if (running_.empty()) timer_.cancel();
    });
}

void TransferLoop::add(std::shared_ptr<Transfer> t) {
    CURL* easy = t->easy();
    if (curl_multi_add_handle(multi_, easy) != CURLM_OK) {
        t->finished(CURLE_OUT_OF_MEMORY);
        return;
    }
    running_.emplace(easy, std::move(t));
    // Begin at once rather than on the timer curl has just asked for.
    act(CURL_SOCKET_TIMEOUT, 0);
}

int TransferLoop::on_socket(CURL*, curl_socket_t s, int what, void* userp, void*) {
    auto* self = static_cast<TransferLoop*>(userp);
    auto it = self->sockets_.find(s);
    if (what == CURL_POLL_REMOVE) {
        if (it != self->sockets_.end()) {
            it->second->forget();
            self->sockets_.erase(it);
        }
        return 0;
    }
    std::shared_ptr<Socket> sock;
    if (it == self->sockets_.end()) {
        sock = std::make_shared<Socket>(self->io_, s);
        self->sockets_.emplace(s, sock);
    } else {
        sock = it->second;
    }
    sock->want = what;
    self->watch(sock);
    return 0;
}

int TransferLoop::on_timer(CURLM*, long timeout_ms, void* userp) {
    auto* self = static_cast<TransferLoop*>(userp);
    if (timeout_ms < 0) {
        self->timer_.cancel();
        return 0;
    }
    if (timeout_ms == 0) {
        // "At once": a queued call costs no timerfd update (two system calls
        // per request otherwise). A timer still pending only causes a spare action.
        if (!self->act_queued_) {
            self->act_queued_ = true;
            boost::asio::post(self->io_, [self] {
                self->act_queued_ = false;
                self->act(CURL_SOCKET_TIMEOUT, 0);
            });
        }
        return 0;
    }
    self->timer_.expires_after(std::chrono::milliseconds(timeout_ms));
    self->timer_.async_wait([self](const boost::system::error_code& ec) {
        if (!ec) self->act(CURL_SOCKET_TIMEOUT, 0);
    });
    return 0;
}

void TransferLoop::watch(const std::shared_ptr<Socket>& sock) {
    using boost::asio::posix::stream_descriptor;
    auto wait = [this, sock](stream_descriptor::wait_type type, bool& pending, int event) {
        pending = true;
        sock->d.async_wait(type, [this, sock, &pending, event](const boost::system::error_code& ec) {
            pending = false;
            if (ec || sock->gone) return;
            act(sock->fd, event);
            if (!sock->gone) watch(sock);
        });
    };
    if ((sock->want & CURL_POLL_IN) && !sock->reading)
        wait(stream_descriptor::wait_read, sock->reading, CURL_CSELECT_IN);
    if ((sock->want & CURL_POLL_OUT) && !sock->writing)
        wait(stream_descriptor::wait_write, sock->writing, CURL_CSELECT_OUT);
}

void TransferLoop::act(curl_socket_t s, int events) {
    int still_running = 0;
    curl_multi_socket_action(multi_, s, events, &still_running);
    collect_finished();
}

void TransferLoop::collect_finished() {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        CURL* easy = msg->easy_handle;
        CURLcode code = msg->data.result;
        auto it = running_.find(easy);
        curl_multi_remove_handle(multi_, easy);
        if (it == running_.end()) continue;
        auto t = std::move(it->second);
        running_.erase(it);
        t->finished(code);
    }
}

}  // namespace tivoro::http
