/*
 * Runs one GraphQL subscription over a WebSocket and reports its progress as JSON events. A
 * session moves through resolve, connect, an optional TLS handshake and the upgrade, then sends
 * connection_init and keeps one read pending; the server's acknowledgement triggers the subscribe
 * message. The steps run on one strand, so the state flags need no lock. Pending operations hold a
 * shared pointer to the session, which keeps it alive until the last handler has returned. Once
 * ended_ is set, late handlers return without reporting anything.
 */
#include "commands/graphql_ws/subscription.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <deque>
#include <memory>
#include <optional>

namespace tivoro::graphql_ws {
namespace {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;

// How long a stopping task waits for its "complete" to go out before it drops the socket.
constexpr std::chrono::seconds kStopGrace{2};

// These codes mean the peer went away, which on_read reports as "disconnected" rather than
// "error". stream_truncated is a TLS peer that closed the connection without its closing alert.
bool is_end_of_stream(const beast::error_code& ec) {
    return ec == websocket::error::closed || ec == net::error::eof || ec == beast::http::error::end_of_stream ||
           ec == ssl::error::stream_truncated;
}

std::string trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return std::string(s);
}

template <class NextLayer>
class Session : public std::enable_shared_from_this<Session<NextLayer>> {
    static constexpr bool kTls = !std::is_same_v<NextLayer, beast::tcp_stream>;

public:
    // The sink is held by reference, so it must outlive the session, including handlers still
    // pending after the end.
    Session(net::any_io_executor executor, HandshakeRequest request, Operation op, EventSink& events, TlsSetup tls)
        : strand_(net::make_strand(executor)),
          request_(std::move(request)),
          op_(std::move(op)),
          events_(events),
          resolver_(strand_),
          stop_timer_(strand_) {
        if constexpr (kTls) {
            tls_ = std::make_shared<ssl::context>(ssl::context::tls_client);
            (tls ? tls : TlsSetup(trust_system_roots))(*tls_);
            // Set after the setup callback has run, so a verify mode chosen there is replaced.
            tls_->set_verify_mode(ssl::verify_peer);
            ws_.emplace(strand_, *tls_);
        } else {
            ws_.emplace(strand_);
        }
    }

    void start(const CancelHandle& cancel) {
        // The cancel callback holds only a weak pointer, so a long-lived handle does not keep a
        // finished session alive. It touches no session state itself but posts to the strand,
        // where on_cancel cannot overlap another handler.
        std::weak_ptr<Session> weak = this->shared_from_this();
        auto strand = strand_;
        cancel->on_fire([weak, strand] {
            net::post(strand, [weak] {
                if (auto self = weak.lock()) self->guarded([&] { self->on_cancel(); });
            });
        });
        // Posting means no event is emitted from inside start(); the captured pointer is what
        // keeps the session alive once the caller's own is gone.
        net::post(strand_, [self = this->shared_from_this()] { self->guarded([&] { self->resolve(); }); });
    }

private:
    // Every handler of the task runs through here: an exception (a header
    // Beast cannot hold, memory running out) ends this task with its "error"
    // event, never the program.
    template <class Fn>
    void guarded(Fn&& fn) {
        try {
            fn();
        } catch (const std::exception& e) {
            // After the end there is nobody left to tell, so a late exception is swallowed and no
            // event follows the final one.
            if (!ended_) fail(e.what());
        } catch (...) {
            if (!ended_) fail("the subscription failed");
        }
    }

    void resolve() {
        if (ended_) return;
        // Both checks come before any network work, and their failures reach the caller as "error"
        // events like any later one.
        if (!request_.supported_scheme()) return fail("unsupported URL scheme: " + request_.scheme);
        if (auto repeated = repeated_handshake_header(request_); !repeated.empty())
            return fail("the header " + repeated + " belongs to the WebSocket handshake and cannot be set");
        resolver_.async_resolve(request_.host, request_.port,
                                [self = this->shared_from_this()](beast::error_code ec, tcp::resolver::results_type r) {
                                    self->guarded([&] { self->on_resolve(ec, std::move(r)); });
                                });
    }

    void on_resolve(beast::error_code ec, tcp::resolver::results_type results) {
        if (ended_) return;
        if (ec) return fail(ec.message());
        beast::get_lowest_layer(*ws_).async_connect(
            results, [self = this->shared_from_this()](beast::error_code ec, const tcp::endpoint&) {
                self->guarded([&] { self->on_connect(ec); });
            });
    }

    void on_connect(beast::error_code ec) {
        if (ended_) return;
        if (ec) return fail(ec.message());
        if constexpr (kTls) {
            SSL* native = ws_->next_layer().native_handle();
            beast::error_code addr_ec;
            // The parsed address is thrown away; only whether parsing succeeded matters, to tell
            // an IP literal from a DNS name.
            net::ip::make_address(request_.host, addr_ec);
            bool is_address = !addr_ec;
            X509_VERIFY_PARAM* param = SSL_get0_param(native);
            if (is_address) {
                // The certificate must then carry this IP address. No server name is sent, because
                // that TLS extension carries DNS names only.
                X509_VERIFY_PARAM_set1_ip_asc(param, request_.host.c_str());
            } else {
                SSL_set_tlsext_host_name(native, request_.host.c_str());
                // A wildcard must fill a whole label: *.example.com can match, f*.example.com
                // cannot.
                X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
                X509_VERIFY_PARAM_set1_host(param, request_.host.c_str(), request_.host.size());
            }
            ws_->next_layer().async_handshake(ssl::stream_base::client,
                                              [self = this->shared_from_this()](beast::error_code ec) {
                                                  self->guarded([&] {
                                                      if (self->ended_) return;
                                                      if (ec) return self->fail(ec.message());
                                                      self->upgrade();
                                                  });
                                              });
        } else {
            upgrade();
        }
    }

    void upgrade() {
        auto headers = request_.headers;
        // The decorator edits the upgrade request before it is sent. insert adds a field without
        // replacing one of the same name, so repeated caller headers all go out; this is also why
        // resolve() refuses names the handshake writes itself.
        ws_->set_option(websocket::stream_base::decorator([headers](websocket::request_type& req) {
            req.set(beast::http::field::sec_websocket_protocol, kSubprotocol);
            for (const auto& [name, value] : headers) req.insert(name, value);
        }));
        // response_ is a member because it must stay valid until the handshake completes, and
        // on_upgrade reads the chosen subprotocol from it.
        ws_->async_handshake(response_, request_.host_header, request_.target,
                             [self = this->shared_from_this()](beast::error_code ec) {
                                 self->guarded([&] { self->on_upgrade(ec); });
                             });
    }

    void on_upgrade(beast::error_code ec) {
        if (ended_) return;
        if (ec) return fail(ec.message());
        // A server that does not name our subprotocol would speak something else.
        auto it = response_.find(beast::http::field::sec_websocket_protocol);
        std::string chosen = it == response_.end() ? std::string() : trimmed(std::string_view(it->value().data(), it->value().size()));
        if (chosen != kSubprotocol) {
            return fail(chosen.empty() ? std::string("the server did not accept the graphql-transport-ws subprotocol")
                                       : "the server chose the subprotocol " + chosen +
                                             " instead of graphql-transport-ws");
        }
        // From here on a cancel says "complete" to the server before it drops the socket.
        open_ = true;
        ws_->text(true);
        send(json{{"payload", json::object()}, {"type", "connection_init"}});
        // The id must exist before the first read, since the acknowledgement handler puts it into
        // the subscribe message and on_cancel reuses it to name the same operation.
        op_id_ = boost::uuids::to_string(boost::uuids::random_generator()());
        read();
    }

    void read() {
        ws_->async_read(buffer_, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
            self->guarded([&] { self->on_read(ec); });
        });
    }

    void on_read(beast::error_code ec) {
        if (ended_) return;
        if (ec) {
            if (is_end_of_stream(ec)) {
                emit("disconnected", nullptr);
                return end();
            }
            return fail(ec.message());
        }
        bool text = ws_->got_text();
        // The frame is copied out before the buffer is emptied for the next read. Binary frames
        // are consumed but not interpreted.
        std::string frame = beast::buffers_to_string(buffer_.data());
        buffer_.consume(buffer_.size());
        if (text) on_message(frame);
        // The next read starts only after this message is handled, so there is never more than one
        // pending and events keep the order of the frames.
        if (!ended_) read();
    }

    void on_message(const std::string& frame) {
        // With exceptions turned off, malformed JSON yields a discarded value, and the frame is
        // skipped without ending the subscription. Valid JSON that is not an object leaves type
        // empty and matches no branch below.
        json msg = json::parse(frame, nullptr, false);
        if (msg.is_discarded()) return;
        std::string type;
        if (msg.is_object())
            if (auto it = msg.find("type"); it != msg.end() && it->is_string()) type = it->get<std::string>();
        json payload = msg.is_object() && msg.contains("payload") ? msg["payload"] : json(nullptr);
        if (type == "connection_ack") {
            // A repeated acknowledgement must not send a second subscribe with the same id.
            if (acked_) return;
            acked_ = true;
            emit("connected", payload);
            send(json{{"id", op_id_},
                      {"payload", {{"operationName", op_.operation_name}, {"query", op_.query}, {"variables", op_.variables}}},
                      {"type", "subscribe"}});
        } else if (type == "next") {
            emit("data", payload);
        } else if (type == "error") {
            emit("error", payload);
        } else if (type == "complete") {
            emit("complete", payload);
            end();
        } else if (type == "ping") {
            send(json{{"type", "pong"}});
        }
    }

    void send(const json& message) {
        // Beast allows one write at a time, so messages queue here and writing_ marks the one in
        // flight. The write refers to the front string directly; appending to a deque leaves
        // references to its elements valid, so that text stays in place until on_write pops it.
        outbox_.push_back(message.dump());
        if (!writing_) write_next();
    }

    void write_next() {
        writing_ = true;
        ws_->async_write(net::buffer(outbox_.front()),
                         [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                             self->guarded([&] { self->on_write(ec); });
                         });
    }

    void on_write(beast::error_code ec) {
        writing_ = false;
        // The front string can go only now that the write no longer uses it. If a cancel arrives
        // while "subscribe" is in flight, the queue holds two messages: the first completion pops
        // one and sends "complete", the second finds the queue empty and ends the task.
        outbox_.pop_front();
        if (ended_) return;
        // A failed send shows up as the next read failure; a stopping task is done either way.
        if (stopping_ && (ec || outbox_.empty())) return end();
        if (!ec && !outbox_.empty()) write_next();
    }

    void on_cancel() {
        if (ended_ || stopping_) return;
        if (!open_) return end();  // resolving, connecting or in a handshake: nothing to say yet
        // Must be set before the send, as on_write ends the task on an empty queue only when
        // stopping. Reading goes on meanwhile, so messages arriving in this time are still
        // reported.
        stopping_ = true;
        send(json{{"id", op_id_}, {"type", "complete"}});
        stop_timer_.expires_after(kStopGrace);
        stop_timer_.async_wait([self = this->shared_from_this()](beast::error_code ec) {
            // end() cancels the timer, which completes this wait with an error; only a real expiry
            // after two seconds should drop the socket.
            if (!ec) self->guarded([&] { self->end(); });
        });
    }

    void emit(const char* type, json payload) {
        emit_json_event(events_, kMessageEvent,
                        json{{"payload", std::move(payload)}, {"requestId", op_.request_id}, {"type", type}});
    }

    void fail(const std::string& message) {
        // The event goes out before end(), so that "error" is the last thing the sink receives
        // from this task.
        emit("error", json{{"message", message}});
        end();
    }

    // Drops the socket without a close handshake of its own.
    void end() {
        if (ended_) return;
        // Set first, so handlers woken by the cancels and the close below see a finished task. As
        // they return, they release their shared pointers and the session is destroyed.
        ended_ = true;
        resolver_.cancel();
        stop_timer_.cancel();
        beast::error_code ec;
        // The error code is ignored on purpose: the socket may never have been connected, and then
        // shutdown fails harmlessly.
        beast::get_lowest_layer(*ws_).socket().shutdown(tcp::socket::shutdown_both, ec);
        beast::get_lowest_layer(*ws_).socket().close(ec);
    }

    // Members are built in declaration order, so the strand has to stay ahead of the resolver and
    // the timer, which are constructed from it.
    net::strand<net::any_io_executor> strand_;
    HandshakeRequest request_;
    Operation op_;
    EventSink& events_;
    tcp::resolver resolver_;
    net::steady_timer stop_timer_;
    // Declared before ws_, so the stream is destroyed before the context it was created from.
    std::shared_ptr<ssl::context> tls_;
    // Optional because its constructor arguments differ between TLS and plain streams; the
    // constructor body always fills it.
    std::optional<websocket::stream<NextLayer>> ws_;
    websocket::response_type response_;
    beast::flat_buffer buffer_;
    std::deque<std::string> outbox_;
    std::string op_id_;
    bool writing_ = false, open_ = false, acked_ = false, stopping_ = false, ended_ = false;
};

}  // namespace

// Loads certificate authorities from OpenSSL's default locations; used when the caller supplies no
// setup of its own.
void trust_system_roots(ssl::context& ctx) { ctx.set_default_verify_paths(); }

void start_subscription(net::any_io_executor executor, HandshakeRequest request, Operation op, CancelHandle cancel,
                        EventSink& events, TlsSetup tls) {
    // Any scheme other than wss takes the plain branch, even an unsupported one, which resolve()
    // then rejects. The tls setup is not used there.
    if (request.secure()) {
        auto s = std::make_shared<Session<beast::ssl_stream<beast::tcp_stream>>>(executor, std::move(request),
                                                                                 std::move(op), events, std::move(tls));
        s->start(cancel);
    } else {
        auto s = std::make_shared<Session<beast::tcp_stream>>(executor, std::move(request), std::move(op), events,
                                                              std::move(tls));
        s->start(cancel);
    }
}

}  // namespace tivoro::graphql_ws
