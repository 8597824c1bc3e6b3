#include "commands/http/transfer_loop.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace tivoro::http {

namespace {
struct GlobalInit {
    GlobalInit() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};
void ensure_global_init() { static GlobalInit once; }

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

// Rounds of "whatever is ready at once" one settle may run: bounds the work a
// starting thread does for a transfer (a large upload goes on on the loop).
constexpr int kRounds = 8;

// How long a starting thread may go on waiting for its transfer's answer
// before the loop takes it over: per wait, in all, and only while fewer
// transfers than this are in flight.
constexpr auto kLingerWait = std::chrono::milliseconds(1);
constexpr auto kLingerAll = std::chrono::milliseconds(4);
constexpr std::size_t kLingerAlongside = 8;

std::uint32_t epoll_events_for(int want) {
    std::uint32_t ev = 0;
    if (want & CURL_POLL_IN) ev |= EPOLLIN;
    if (want & CURL_POLL_OUT) ev |= EPOLLOUT;
    return ev;
}

short poll_events_for(int want) {
    short ev = 0;
    if (want & CURL_POLL_IN) ev |= POLLIN;
    if (want & CURL_POLL_OUT) ev |= POLLOUT;
    return ev;
}

// What curl is told of a socket's readiness; a hang-up or an error wakes
// whichever direction curl waits for, so that it reads the failure.
int curl_events_for(bool in, bool out, bool hangup, bool error, int want) {
    int ev = 0;
    if ((in || hangup || error) && (want & CURL_POLL_IN)) ev |= CURL_CSELECT_IN;
    if ((out || hangup || error) && (want & CURL_POLL_OUT)) ev |= CURL_CSELECT_OUT;
    if (error) ev |= CURL_CSELECT_ERR;
    return ev;
}
}  // namespace

Transfer::Transfer() : easy_((ensure_global_init(), handle_pool().take())) {
    if (!easy_) throw std::runtime_error("failed to create an HTTP transfer");
}

Transfer::~Transfer() { handle_pool().give(easy_); }

TransferLoop::TransferLoop() {
    ensure_global_init();
    multi_ = curl_multi_init();
    epoll_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    timer_fd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    bool ok = multi_ && epoll_fd_ >= 0 && wake_fd_ >= 0 && timer_fd_ >= 0;
    for (int fd : {wake_fd_, timer_fd_}) {
        if (!ok) break;
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.fd = fd;
        ok = ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &e) == 0;
    }
    if (!ok) {
        for (int fd : {epoll_fd_, wake_fd_, timer_fd_})
            if (fd >= 0) ::close(fd);
        if (multi_) curl_multi_cleanup(multi_);
        throw std::runtime_error("failed to create the HTTP transfer loop");
    }
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &TransferLoop::on_socket);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &TransferLoop::on_timer);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
    thread_ = std::thread([this] { run(); });
}

TransferLoop::~TransferLoop() {
    stopping_ = true;
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_fd_, &one, sizeof one);
    thread_.join();
    std::unordered_map<CURL*, std::shared_ptr<Transfer>> left;
    {
        std::lock_guard lock(mutex_);
        for (auto& [easy, t] : running_) curl_multi_remove_handle(multi_, easy);
        left.swap(running_);
        curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, nullptr);
        curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, nullptr);
        curl_multi_cleanup(multi_);
    }
    left.clear();
    ::close(epoll_fd_);
    ::close(wake_fd_);
    ::close(timer_fd_);
}

void TransferLoop::start(std::shared_ptr<Transfer> t) {
    Ended ended;
    {
        std::unique_lock lock(mutex_);
        // A cancel may have come between the caller's choice of `t` and here.
        if (t->aborted_) return;
        CURL* easy = t->easy();
        if (curl_multi_add_handle(multi_, easy) != CURLM_OK) {
            ended.emplace_back(std::move(t), CURLE_OUT_OF_MEMORY);
        } else {
            bool linger = running_.size() < kLingerAlongside;
            running_.emplace(easy, t);
            if (linger) lingering_.push_back(easy);
            settle(ended, true);
            if (linger) this->linger(lock, t, ended);
        }
    }
    notify(ended);
}

void TransferLoop::linger(std::unique_lock<std::mutex>& lock, const std::shared_ptr<Transfer>& t, Ended& ended) {
    // `t` is held here, so its handle cannot have gone to another transfer
    // when it is looked up again.
    CURL* easy = t->easy();
    const auto until = Clock::now() + kLingerAll;
    for (;;) {
        auto it = running_.find(easy);
        if (it == running_.end() || it->second != t) break;
        pollfd fds[4];
        nfds_t n = 0;
        for (curl_socket_t s : dirty_) {
            auto w = watches_.find(s);
            if (w == watches_.end() || w->second.owner != easy || !w->second.want) continue;
            fds[n] = {s, poll_events_for(w->second.want), 0};
            if (++n == 4) break;
        }
        auto now = Clock::now();
        if (n == 0 || now >= until) break;
        // Curl's timer is this thread's to run while it waits (the loop's is
        // not armed when every transfer lingers): waking the loop's thread
        // for it is what lingering saves.
        auto end = std::min(now + kLingerWait, until);
        bool timer_first = deadline_ && *deadline_ < end;
        if (timer_first) end = std::max(*deadline_, now);
        auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(end - now).count();
        timespec ts{static_cast<time_t>(wait / 1'000'000'000), static_cast<long>(wait % 1'000'000'000)};
        lock.unlock();
        notify(ended);
        int ready = ::ppoll(fds, n, &ts, nullptr);
        lock.lock();
        if (ready < 0 || (ready == 0 && !timer_first)) break;
        for (nfds_t i = 0; i < n; ++i) {
            short r = fds[i].revents;
            // The socket may have been closed and its number reused meanwhile.
            auto w = watches_.find(fds[i].fd);
            if (!r || w == watches_.end() || w->second.owner != easy) continue;
            act(fds[i].fd, curl_events_for(r & POLLIN, r & POLLOUT, r & POLLHUP, r & (POLLERR | POLLNVAL), w->second.want));
        }
        settle(ended, true);
    }
    std::erase(lingering_, easy);
    sync_watches();
    arm_timer();
}

void TransferLoop::abort(std::shared_ptr<Transfer> t) {
    if (!t) return;
    Ended ended;
    {
        std::lock_guard lock(mutex_);
        t->aborted_ = true;
        auto it = running_.find(t->easy());
        if (it == running_.end() || it->second != t) return;
        running_.erase(it);
        curl_multi_remove_handle(multi_, t->easy());
        settle(ended, false);
    }
    notify(ended);
}

void TransferLoop::run() {
    epoll_event events[64];
    for (;;) {
        int n = ::epoll_wait(epoll_fd_, events, 64, -1);
        if (stopping_) return;
        if (n < 0) continue;  // EINTR
        Ended ended;
        {
            std::lock_guard lock(mutex_);
            for (int i = 0; i < n; ++i) {
                int fd = events[i].data.fd;
                std::uint64_t count;
                if (fd == wake_fd_) {
                    [[maybe_unused]] auto r = ::read(fd, &count, sizeof count);
                    continue;
                }
                if (fd == timer_fd_) {
                    [[maybe_unused]] auto r = ::read(fd, &count, sizeof count);
                    armed_.reset();
                    continue;
                }
                // An event of a socket curl has let go of since the wait: the
                // number may already be another socket's, which a spare action only costs.
                auto it = watches_.find(fd);
                if (it == watches_.end()) continue;
                std::uint32_t e = events[i].events;
                act(fd, curl_events_for(e & EPOLLIN, e & EPOLLOUT, e & (EPOLLHUP | EPOLLRDHUP), e & EPOLLERR,
                                        it->second.want));
            }
            settle(ended, false);
        }
        notify(ended);
    }
}

void TransferLoop::settle(Ended& ended, bool drive) {
    for (int round = 0; round < kRounds; ++round) {
        bool acted = false;
        if (deadline_ && *deadline_ <= Clock::now()) {
            auto due = *deadline_;
            act(CURL_SOCKET_TIMEOUT, 0);
            acted = true;
            // Curl reports whole milliseconds, rounded down, and says nothing
            // again for the same timer: look again shortly instead of at once.
            if (deadline_ == due) deadline_ = Clock::now() + std::chrono::milliseconds(1);
        }
        if (drive && drive_ready_sockets()) acted = true;
        if (!acted) break;
    }
    collect_finished(ended);
    sync_watches();
    arm_timer();
}

// The sockets whose wishes epoll does not know yet, tried without waiting.
bool TransferLoop::drive_ready_sockets() {
    pollfd fds[16];
    int wants[16];
    nfds_t n = 0;
    for (curl_socket_t s : dirty_) {
        auto it = watches_.find(s);
        if (it == watches_.end() || !it->second.dirty || !it->second.want) continue;
        fds[n] = {s, poll_events_for(it->second.want), 0};
        wants[n] = it->second.want;
        if (++n == 16) break;
    }
    if (n == 0 || ::poll(fds, n, 0) <= 0) return false;
    bool acted = false;
    for (nfds_t i = 0; i < n; ++i) {
        short r = fds[i].revents;
        if (!r) continue;
        int ev = curl_events_for(r & POLLIN, r & POLLOUT, r & POLLHUP, r & (POLLERR | POLLNVAL), wants[i]);
        act(fds[i].fd, ev);
        acted = true;
    }
    return acted;
}

void TransferLoop::act(curl_socket_t s, int events) {
    int still_running = 0;
    curl_multi_socket_action(multi_, s, events, &still_running);
}

void TransferLoop::collect_finished(Ended& ended) {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        CURL* easy = msg->easy_handle;
        CURLcode code = msg->data.result;
        curl_multi_remove_handle(multi_, easy);
        auto it = running_.find(easy);
        if (it == running_.end()) continue;
        ended.emplace_back(std::move(it->second), code);
        running_.erase(it);
    }
}

bool TransferLoop::every_transfer_lingers() const {
    std::size_t lingering = 0;
    for (CURL* e : lingering_) lingering += running_.count(e);
    return lingering == running_.size();
}

bool TransferLoop::held(const Watch& w) const {
    return std::find(lingering_.begin(), lingering_.end(), w.owner) != lingering_.end();
}

void TransferLoop::sync_watches() {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < dirty_.size(); ++i) {
        curl_socket_t s = dirty_[i];
        auto it = watches_.find(s);
        if (it == watches_.end() || !it->second.dirty) continue;
        if (held(it->second)) {
            dirty_[kept++] = s;
            continue;
        }
        Watch& w = it->second;
        w.dirty = false;
        std::uint32_t ev = epoll_events_for(w.want);
        if (ev == w.watched) continue;
        epoll_event e{};
        e.events = ev;
        e.data.fd = s;
        int op = w.watched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD;
        if (::epoll_ctl(epoll_fd_, op, s, &e) != 0) {
            // A socket closed while watched left the set by itself; its number
            // may since have come back as a new socket.
            if (errno == ENOENT) ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, s, &e);
            else if (errno == EEXIST) ::epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, s, &e);
        }
        w.watched = ev;
    }
    dirty_.resize(kept);
}

// The timer is only ever moved earlier: curl pushes its deadline later on
// nearly every step, and a timer that rings early costs one look, not a
// system call per step.
void TransferLoop::arm_timer() {
    if (!deadline_ || (armed_ && *armed_ <= *deadline_)) return;
    if (every_transfer_lingers()) return;
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline_->time_since_epoch()).count();
    if (ns <= 0) ns = 1;
    itimerspec ring_at{};
    ring_at.it_value.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    ring_at.it_value.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    ::timerfd_settime(timer_fd_, TFD_TIMER_ABSTIME, &ring_at, nullptr);
    armed_ = deadline_;
}

void TransferLoop::notify(Ended& ended) {
    for (auto& [t, code] : ended) {
        try {
            t->finished(code);
        } catch (...) {
            // Other transfers ended in the same step, and the loop serves every
            // transfer: one failing answer must end neither.
        }
    }
    ended.clear();
}

int TransferLoop::on_socket(CURL* easy, curl_socket_t s, int what, void* userp, void*) {
    auto* self = static_cast<TransferLoop*>(userp);
    if (what == CURL_POLL_REMOVE) {
        auto it = self->watches_.find(s);
        if (it != self->watches_.end()) {
            // Now, while the socket is still open: curl closes it next.
            if (it->second.watched) ::epoll_ctl(self->epoll_fd_, EPOLL_CTL_DEL, s, nullptr);
            self->watches_.erase(it);
        }
        return 0;
    }
    Watch& w = self->watches_[s];
    w.want = what;
    w.owner = easy;
    if (!w.dirty) {
        w.dirty = true;
        self->dirty_.push_back(s);
    }
    return 0;
}

int TransferLoop::on_timer(CURLM*, long timeout_ms, void* userp) {
    auto* self = static_cast<TransferLoop*>(userp);
    if (timeout_ms < 0) self->deadline_.reset();
    else self->deadline_ = Clock::now() + std::chrono::milliseconds(timeout_ms);
    return 0;
}

}  // namespace tivoro::http
