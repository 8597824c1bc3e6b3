#include "commands/http/transfer_loop.h"

#include <stdexcept>

namespace tivoro::http {

namespace {
struct GlobalInit {
    GlobalInit() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};
void ensure_global_init() { static GlobalInit once; }
}  // namespace

Transfer::Transfer() : easy_((ensure_global_init(), curl_easy_init())) {
    if (!easy_) throw std::runtime_error("failed to create an HTTP transfer");
}

Transfer::~Transfer() { curl_easy_cleanup(easy_); }

TransferLoop::TransferLoop() {
    ensure_global_init();
    multi_ = curl_multi_init();
    if (!multi_) throw std::runtime_error("failed to create the HTTP transfer loop");
    thread_ = std::thread([this] { run(); });
}

TransferLoop::~TransferLoop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    curl_multi_wakeup(multi_);
    thread_.join();
    for (auto& [easy, t] : running_) curl_multi_remove_handle(multi_, easy);
    running_.clear();
    pending_.clear();
    curl_multi_cleanup(multi_);
}

void TransferLoop::start(std::shared_ptr<Transfer> t) {
    if (on_loop_thread()) {
        Op op{OpKind::add, std::move(t)};
        apply(op);
        return;
    }
    post({OpKind::add, std::move(t)});
}

void TransferLoop::abort(std::shared_ptr<Transfer> t) {
    if (!t) return;
    if (on_loop_thread()) {
        Op op{OpKind::remove, std::move(t)};
        apply(op);
        return;
    }
    post({OpKind::remove, std::move(t)});
}

void TransferLoop::post(Op op) {
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(op));
    }
    curl_multi_wakeup(multi_);
}

void TransferLoop::apply(Op& op) {
    CURL* easy = op.transfer->easy();
    if (op.kind == OpKind::add) {
        if (curl_multi_add_handle(multi_, easy) == CURLM_OK) {
            running_.emplace(easy, std::move(op.transfer));
        } else {
            auto t = std::move(op.transfer);
            t->finished(CURLE_OUT_OF_MEMORY);
        }
        return;
    }
    auto it = running_.find(easy);
    if (it == running_.end() || it->second != op.transfer) return;
    curl_multi_remove_handle(multi_, easy);
    running_.erase(it);
}

void TransferLoop::run() {
    std::vector<Op> ops;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            ops.swap(pending_);
        }
        for (auto& op : ops) apply(op);
        ops.clear();

        int still_running = 0;
        curl_multi_perform(multi_, &still_running);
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

        bool more = false;
        {
            std::lock_guard lock(mutex_);
            more = !pending_.empty() || stopping_;
        }
        if (!more) curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
}

}  // namespace tivoro::http
