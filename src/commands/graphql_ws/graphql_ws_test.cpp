/*
 * Exercises the two subscription commands end to end, from the dispatcher through real loopback
 * sockets to the events a page would receive. Rig holds the client side, and the peers are either
 * a Node process or small servers that run on a thread of their own. A typical test starts a peer,
 * subscribes through Rig, waits for a number of events and then compares types and payloads. Peers
 * are declared before the Rig, so the Rig goes first and its unsubscribes end the connections the
 * peer threads are reading from.
 */
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <fstream>
#include <thread>

#include "commands/graphql_ws/graphql_ws_commands.h"
#include "fakes.h"
#include "ipc/dispatcher.h"
#include "peer_process.h"
#include "waiting_events.h"

using namespace tivoro;
using namespace tivoro::testing;
using namespace std::chrono_literals;
namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
namespace ssl = boost::asio::ssl;
using tcp = boost::asio::ip::tcp;

namespace {

const char* kEvent = "graphql-subscription-message";

// The whole client side for one test. The commands keep references to state and events and run on
// the pool, so the destructor has to bring the pool to rest before those members go.
struct Rig {
    AppState state;
    boost::asio::thread_pool pool{4};
    WaitingEvents events;
    Dispatcher dispatcher{pool.get_executor()};
    explicit Rig(graphql_ws::TlsSetup tls = graphql_ws::trust_system_roots) {
        dispatcher.add(graphql_ws_commands({state, pool.get_executor(), events, std::move(tls)}));
    }
    ~Rig() {
        // Each subscription left over is cancelled through the normal command. The short sleep
        // gives the tasks time to say goodbye to their peers; stopping the pool at once would drop
        // that work.
        for (const auto& id : state.graphql_subscriptions.keys()) call("graphql_unsubscribe", {{"requestId", id}});
        std::this_thread::sleep_for(50ms);
        pool.stop();
        pool.join();
    }
    // Blocks until the command has replied, which makes the asynchronous dispatch read like a
    // plain call. An unknown command name gives a failed answer instead of a wait.
    Answer call(const std::string& name, json args) {
        AwaitedReply r;
        if (!dispatcher.dispatch(name, std::move(args), r.reply)) return {false, "not found"};
        return r.get();
    }
    Answer subscribe(json fields) { return call("graphql_subscribe", {{"args", std::move(fields)}}); }
    std::vector<json> messages(const std::string& id) const {
        std::vector<json> out;
        for (auto& e : events.named(kEvent))
            if (e.payload["requestId"] == id) out.push_back(e.payload);
        return out;
    }
    std::vector<std::string> types(const std::string& id) const {
        std::vector<std::string> out;
        for (auto& m : messages(id)) out.push_back(m["type"].get<std::string>());
        return out;
    }
    // Counts events of any type for the id and returns as soon as there are at least n. It cannot
    // show that no further event follows, which is why tests that need an exact list sleep a
    // little and look again.
    bool wait_types(const std::string& id, std::size_t n, std::chrono::milliseconds t = 10s) const {
        return events.wait(
            [&](const std::vector<Event>& es) {
                std::size_t c = 0;
                for (auto& e : es) c += e.name == kEvent && e.payload["requestId"] == id;
                return c >= n;
            },
            t);
    }
};

// The npm graphql-ws server, run by Node.
struct NodeServer {
    std::unique_ptr<PeerProcess> proc;
    int port = 0;
    explicit NodeServer(std::vector<std::string> flags = {}) {
        std::vector<std::string> argv = {"node", (peers_dir() / "graphql_ws_server.mjs").string()};
        argv.insert(argv.end(), flags.begin(), flags.end());
        proc = std::make_unique<PeerProcess>(argv);
        auto first = proc->wait_line([](const std::string& l) { return l.find("\"port\"") != std::string::npos; });
        if (first) port = json::parse(*first)["port"].get<int>();
    }
    std::string url() const { return "ws://127.0.0.1:" + std::to_string(port) + "/graphql"; }
    std::optional<json> wait_event(const std::function<bool(const json&)>& pred, std::chrono::milliseconds t = 5s) {
        auto line = proc->wait_line(
            [&](const std::string& l) {
                // Parsing with exceptions turned off yields a discarded value for lines that are
                // not JSON, so other output of the process is passed over instead of failing the
                // test.
                auto j = json::parse(l, nullptr, false);
                return !j.is_discarded() && pred(j);
            },
            t);
        if (!line) return std::nullopt;
        return json::parse(*line);
    }
};

// Has to be a macro: FAIL and GTEST_SKIP return from the function they stand in, so inside a
// helper they would not end the test. With CI set, missing peers are a failure, so a broken setup
// there cannot pass as a row of skips.
#define REQUIRE_NODE_PEERS()                                                                                    \
    do {                                                                                                        \
        if (!node_peers_ready()) {                                                                              \
            if (std::getenv("CI")) FAIL() << "tests/peers needs `npm ci` before the host tests";               \
            GTEST_SKIP() << "tests/peers/node_modules missing (run npm ci in tests/peers)";                     \
        }                                                                                                       \
    } while (0)

// A WebSocket server on loopback that accepts one connection and runs a script on it.
class ScriptedServer {
public:
    using Ws = websocket::stream<tcp::socket>;
    using Script = std::function<void(Ws&)>;
    // Port 0 lets the system pick a free port, read back before the thread starts so that url() is
    // valid as soon as the constructor returns. A null protocol leaves the subprotocol header out
    // of the upgrade answer.
    explicit ScriptedServer(Script script, const char* protocol = "graphql-transport-ws")
        : acceptor_(io_, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0)) {
        port_ = acceptor_.local_endpoint().port();
        thread_ = std::thread([this, script = std::move(script), protocol] {
            beast::error_code ec;
            acceptor_.accept(socket_, ec);
            if (ec || stopping_) return;
            try {
                Ws ws(std::move(socket_));
                ws.set_option(websocket::stream_base::decorator([protocol](websocket::response_type& res) {
                    if (protocol) res.set(beast::http::field::sec_websocket_protocol, protocol);
                }));
                ws.accept();
                // Published only while the stream is alive, so the destructor can shut its socket
                // down when the script is blocked in a read. Both ways out of the try block set it
                // back to null.
                ws_ = &ws;
                script(ws);
                ws_ = nullptr;
            } catch (const std::exception&) {
                ws_ = nullptr;
            }
            done_ = true;
        });
    }
    // The thread may be stuck in one of two places. The poke connection ends an accept that no
    // client came for, with stopping_ already set so that the thread leaves at once; the shutdown
    // ends a read within the script. Only then can join return.
    ~ScriptedServer() {
        stopping_ = true;
        beast::error_code ec;
        tcp::socket poke(io_);
        poke.connect(acceptor_.local_endpoint(), ec);
        if (auto* ws = ws_.load()) ::shutdown(ws->next_layer().native_handle(), SHUT_RDWR);
        thread_.join();
    }
    std::string url() const { return "ws://127.0.0.1:" + std::to_string(port_) + "/"; }

    static json read_json(Ws& ws) {
        beast::flat_buffer b;
        ws.read(b);
        return json::parse(beast::buffers_to_string(b.data()));
    }
    // The text or binary mode stays set on the stream, so it is chosen anew for each message;
    // otherwise one binary frame would turn the following ones binary as well.
    static void send(Ws& ws, const std::string& text, bool binary = false) {
        ws.binary(binary);
        ws.write(net::buffer(text));
    }
    // Reads client messages until the socket ends; answers them in order.
    static std::vector<json> drain(Ws& ws) {
        // The read that fails at the end of the connection is the normal way out. A message that
        // is not JSON throws too and ends the collection in the same way.
        std::vector<json> out;
        try {
            while (true) out.push_back(read_json(ws));
        } catch (const std::exception&) {
        }
        return out;
    }
    // connection_init -> ack -> subscribe; answers the subscribe message.
    static json open(Ws& ws) {
        // The first message is read but not checked here;
        // ConnectionInitComesFirstAndCompleteCarriesTheOperationId looks at its content. The
        // return value is the second message, which arrives only after the ack.
        read_json(ws);
        send(ws, R"({"type":"connection_ack"})");
        return read_json(ws);
    }

private:
    net::io_context io_;
    tcp::acceptor acceptor_;
    tcp::socket socket_{io_};
    std::atomic<Ws*> ws_{nullptr};
    std::atomic<bool> stopping_{false}, done_{false};
    unsigned short port_ = 0;
    std::thread thread_;
};

// A TCP peer that accepts and then says nothing at all.
class SilentServer {
public:
    SilentServer() : acceptor_(io_, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0)) {
        // Counts the bytes it gets without answering, so a test can tell that the client has sent
        // its opening and now waits. The read loop ends when the client closes or the destructor
        // shuts the socket down.
        thread_ = std::thread([this] {
            beast::error_code ec;
            acceptor_.accept(socket_, ec);
            if (ec || stopping_) return;
            accepted_ = true;
            char buf[4096];
            while (true) {
                auto n = socket_.read_some(net::buffer(buf), ec);
                if (ec) break;
                received_ += n;
            }
            // The time is stored before closed_ is set, so a test that has seen closed_ as true
            // may read closed_at_.
            closed_at_ = std::chrono::steady_clock::now();
            closed_ = true;
        });
    }
    ~SilentServer() {
        stopping_ = true;
        beast::error_code ec;
        tcp::socket poke(io_);
        // A poke is needed only when no client was accepted, to release the accept call; otherwise
        // the shutdown below releases the read.
        if (!accepted_) poke.connect(acceptor_.local_endpoint(), ec);
        ::shutdown(socket_.native_handle(), SHUT_RDWR);
        thread_.join();
    }
    unsigned short port() const { return acceptor_.local_endpoint().port(); }
    std::atomic<bool> accepted_{false}, closed_{false};
    std::atomic<std::size_t> received_{0};
    std::chrono::steady_clock::time_point closed_at_;

private:
    net::io_context io_;
    tcp::acceptor acceptor_;
    tcp::socket socket_{io_};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// The condition is tested before the clock, so it is looked at once even with a limit of zero. The
// result is false only when a check that comes before the time test has failed.
bool wait_until(const std::function<bool()>& cond, std::chrono::milliseconds t) {
    auto deadline = std::chrono::steady_clock::now() + t;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// `$from` is required, so a test that leaves the variables out can use this query only where the
// server refuses before running it.
const char* kCountdown = "subscription Count($from: Int!, $delay: Int) { countdown(from: $from, delayMs: $delay) }";

}  // namespace

// ---- against the npm graphql-ws server ----

TEST(GraphqlWsPeer, CountdownOfThreeGivesConnectedThreeDataAndComplete) {
    REQUIRE_NODE_PEERS();
    NodeServer server;
    ASSERT_GT(server.port, 0);
    Rig rig;
    auto a = rig.subscribe({{"requestId", "tab-1"},
                            {"url", server.url()},
                            {"query", kCountdown},
                            {"variables", {{"from", 3}}},
                            {"operationName", "Count"},
                            {"headers", {{"X-Trace", "abc 123"}}}});
    ASSERT_TRUE(a.ok) << a.text;
    EXPECT_EQ(a.text, R"({"ok":true})");
    ASSERT_TRUE(rig.wait_types("tab-1", 5)) << rig.events.all().size();
    EXPECT_EQ(rig.types("tab-1"), (std::vector<std::string>{"connected", "data", "data", "data", "complete"}));
    auto m = rig.messages("tab-1");
    EXPECT_EQ(m[0]["payload"], nullptr);
    EXPECT_EQ(m[1]["payload"], json::parse(R"({"data":{"countdown":3}})"));
    EXPECT_EQ(m[3]["payload"], json::parse(R"({"data":{"countdown":1}})"));
    EXPECT_EQ(m[4]["payload"], nullptr);

    // The server lists header names in lower case, as Node does, hence "x-trace" for the "X-Trace"
    // that was sent.
    auto upgrade = server.wait_event([](const json& j) { return j.value("event", "") == "upgrade"; });
    ASSERT_TRUE(upgrade);
    EXPECT_EQ((*upgrade)["protocol"], "graphql-transport-ws");
    EXPECT_EQ((*upgrade)["headers"]["x-trace"], "abc 123");
    EXPECT_EQ((*upgrade)["url"], "/graphql");
    auto sub = server.wait_event([](const json& j) { return j.value("event", "") == "subscribe"; });
    ASSERT_TRUE(sub);
    EXPECT_EQ((*sub)["payload"]["operationName"], "Count");
    EXPECT_EQ((*sub)["payload"]["variables"], json::parse(R"({"from":3})"));
    // The operation id is a lower-case UUID v4.
    auto id = (*sub)["id"].get<std::string>();
    EXPECT_EQ(id.size(), 36u);
    // A UUID is written in groups of 8, 4, 4, 4 and 12 digits. The version digit opens the third
    // group, at 8 + 1 + 4 + 1 = 14, and the total is 32 digits plus 4 dashes, 36.
    EXPECT_EQ(id[14], '4');
    EXPECT_EQ(id, [&] { auto l = id; for (auto& c : l) c = static_cast<char>(std::tolower(c)); return l; }());
}

TEST(GraphqlWsPeer, UnsubscribeEndsTheSubscriptionAtTheServer) {
    REQUIRE_NODE_PEERS();
    NodeServer server;
    ASSERT_GT(server.port, 0);
    Rig rig;
    // A countdown from 100000 with a delay does not finish within the test, so an end seen at the
    // server can only come from the unsubscribe.
    ASSERT_TRUE(rig.subscribe({{"requestId", "tab-2"},
                               {"url", server.url()},
                               {"query", kCountdown},
                               {"variables", {{"from", 100000}, {"delay", 20}}}})
                    .ok);
    ASSERT_TRUE(rig.wait_types("tab-2", 2));  // connected, first data
    auto sub = server.wait_event([](const json& j) { return j.value("event", "") == "subscribe"; });
    ASSERT_TRUE(sub);
    EXPECT_EQ(rig.call("graphql_unsubscribe", {{"requestId", "tab-2"}}).text, R"({"ok":true})");
    EXPECT_FALSE(rig.state.graphql_subscriptions.contains("tab-2"));

    auto complete = server.wait_event([](const json& j) {
        return j.value("event", "") == "client-message" && j["message"]["type"] == "complete";
    });
    ASSERT_TRUE(complete) << "the server never got a complete message";
    // The server finds the subscription to end by the operation id, so the complete message must
    // repeat the id of the subscribe message, not the page's "tab-2".
    EXPECT_EQ((*complete)["message"]["id"], (*sub)["id"]);
    EXPECT_TRUE(server.wait_event([](const json& j) { return j.value("event", "") == "ended"; }))
        << "the server's subscription kept running";
    // Stopping is not reported to the page as an error or a disconnect.
    std::this_thread::sleep_for(100ms);
    // The exact number of data events depends on timing, so only the types are checked. A
    // "complete", "error" or "disconnected" here would mean that the page's own stop was reported
    // back to it.
    for (const auto& t : rig.types("tab-2")) EXPECT_TRUE(t == "connected" || t == "data") << t;
}

TEST(GraphqlWsPeer, PingIsAnsweredWithABarePong) {
    REQUIRE_NODE_PEERS();
    NodeServer server({"--ping"});
    ASSERT_GT(server.port, 0);
    Rig rig;
    ASSERT_TRUE(rig.subscribe({{"requestId", "p"},
                               {"url", server.url()},
                               {"query", kCountdown},
                               {"variables", {{"from", 100000}, {"delay", 50}}}})
                    .ok);
    auto pong = server.wait_event([](const json& j) {
        return j.value("event", "") == "client-message" && j["message"]["type"] == "pong";
    });
    ASSERT_TRUE(pong);
    // Compares the whole message, so an added payload or id would fail the test as well.
    EXPECT_EQ((*pong)["message"], json::parse(R"({"type":"pong"})"));
}

TEST(GraphqlWsPeer, ServerRefusingTheSubprotocolGivesOneError) {
    REQUIRE_NODE_PEERS();
    NodeServer server({"--refuse-protocol"});
    ASSERT_GT(server.port, 0);
    Rig rig;
    // The call itself still succeeds: the refusal shows up only during the upgrade, after the
    // reply has gone out, and so reaches the page as an event.
    ASSERT_TRUE(rig.subscribe({{"requestId", "r"}, {"url", server.url()}, {"query", kCountdown}}).ok);
    ASSERT_TRUE(rig.wait_types("r", 1));
    // wait_types returns with the first event; the pause gives a second one, such as a disconnect
    // after the error, the time to show up before the count is checked.
    std::this_thread::sleep_for(200ms);
    auto m = rig.messages("r");
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0]["type"], "error");
    EXPECT_NE(m[0]["payload"]["message"].get<std::string>().find("subprotocol"), std::string::npos);
}

TEST(GraphqlWsPeer, SubscribingAgainStopsTheOlderTask) {
    REQUIRE_NODE_PEERS();
    // Two servers keep the tasks apart: a complete message at `first` can only come from the older
    // task, although both use the same request id.
    NodeServer first, second;
    ASSERT_GT(first.port, 0);
    ASSERT_GT(second.port, 0);
    Rig rig;
    json long_run = {{"from", 100000}, {"delay", 20}};
    ASSERT_TRUE(rig.subscribe({{"requestId", "same"}, {"url", first.url()}, {"query", kCountdown}, {"variables", long_run}}).ok);
    // The older operation must have reached its server before it is replaced. Stopped any earlier,
    // it would have no subscription to complete, and the checks on `first` below would wait in
    // vain.
    ASSERT_TRUE(first.wait_event([](const json& j) { return j.value("event", "") == "subscribe"; }));
    ASSERT_TRUE(rig.subscribe({{"requestId", "same"}, {"url", second.url()}, {"query", kCountdown}, {"variables", {{"from", 2}}}}).ok);
    EXPECT_TRUE(first.wait_event([](const json& j) {
        return j.value("event", "") == "client-message" && j["message"]["type"] == "complete";
    }));
    EXPECT_TRUE(first.wait_event([](const json& j) { return j.value("event", "") == "ended"; }));
    ASSERT_TRUE(rig.events.wait([&](const std::vector<Event>& es) {
        return !es.empty() && es.back().payload["requestId"] == "same" && es.back().payload["type"] == "complete";
    }));
    // Both tasks shared one key, so one entry is left. It is the newer one's, still in the table
    // although its operation has completed.
    EXPECT_EQ(rig.state.graphql_subscriptions.size(), 1u);
}

// ---- stopping a task that is still connecting ----

TEST(GraphqlWsStop, PeerThatNeverAnswersTheUpgradeCanBeUnsubscribedWithinASecond) {
    // The two schemes stall at different stages: ws waits for the HTTP upgrade answer, wss already
    // for the TLS handshake. Cancelling has to work in both.
    for (const char* scheme : {"ws", "wss"}) {
        SCOPED_TRACE(scheme);
        SilentServer peer;
        Rig rig;
        std::string url = std::string(scheme) + "://127.0.0.1:" + std::to_string(peer.port()) + "/";
        ASSERT_TRUE(rig.subscribe({{"requestId", "stall"}, {"url", url}, {"query", "subscription { x }"}}).ok);
        // Wait until the client has sent its handshake (or TLS hello) and is waiting for an answer.
        ASSERT_TRUE(wait_until([&] { return peer.received_ > 0; }, 5s));
        auto asked = std::chrono::steady_clock::now();
        EXPECT_TRUE(rig.call("graphql_unsubscribe", {{"requestId", "stall"}}).ok);
        ASSERT_TRUE(wait_until([&] { return peer.closed_.load(); }, 1s)) << "the connection stayed open";
        EXPECT_LT(peer.closed_at_ - asked, 1s);
        std::this_thread::sleep_for(50ms);
        // No connection was ever set up and the stop came from the page, so not even an error may
        // be reported.
        EXPECT_TRUE(rig.messages("stall").empty());
    }
}

TEST(GraphqlWsStop, UnsubscribingAnUnknownIdChangesNothing) {
    Rig rig;
    // Put straight into the table with a signal but no task behind it, so the test needs no
    // server. The unsubscribe of "never" must succeed and leave this entry in place.
    rig.state.graphql_subscriptions.insert("other", std::make_shared<CancelSignal>());
    EXPECT_EQ(rig.call("graphql_unsubscribe", {{"requestId", "never"}}).text, R"({"ok":true})");
    EXPECT_TRUE(rig.state.graphql_subscriptions.contains("other"));
}

// ---- protocol details, against a scripted server ----

TEST(GraphqlWsProtocol, VariablesAndOperationNameAreSentAsGiven) {
    struct Case {
        json fields;  // added to the subscribe arguments
        json variables, operation_name;
    };
    // Each row gives the fields added to the call, then the variables and operation name the
    // server should receive. Left out and null must both arrive as null, while an array or a bare
    // 42 goes through unchanged.
    std::vector<Case> cases = {
        {json::object(), nullptr, nullptr},
        {{{"variables", nullptr}, {"operationName", nullptr}}, nullptr, nullptr},
        {{{"variables", json::array({1, "two"})}}, json::array({1, "two"}), nullptr},
        {{{"variables", 42}, {"operationName", "Op"}}, 42, "Op"},
        {{{"variables", {{"a", {{"b", true}}}}}}, {{"a", {{"b", true}}}}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fields.dump());
        // Filled in on the server's thread. The inner block ends before the checks, and the
        // server's destructor joins that thread, so `got` is final by the time it is compared.
        json got;
        {
            ScriptedServer server([&](ScriptedServer::Ws& ws) {
                got = ScriptedServer::open(ws);
                ScriptedServer::drain(ws);
            });
            Rig rig;
            json f = {{"requestId", "v"}, {"url", server.url()}, {"query", "subscription { s }"}};
            f.update(c.fields);
            ASSERT_TRUE(rig.subscribe(f).ok);
            ASSERT_TRUE(rig.wait_types("v", 1));
            ASSERT_TRUE(wait_until([&] { return !got.is_null(); }, 5s));
        }
        EXPECT_EQ(got["type"], "subscribe");
        EXPECT_EQ(got["payload"]["query"], "subscription { s }");
        // The keys must be present even when their value is null. Indexing a missing key on a
        // non-const json would create a null and hide the difference, so contains is asserted
        // first.
        ASSERT_TRUE(got["payload"].contains("variables"));
        ASSERT_TRUE(got["payload"].contains("operationName"));
        EXPECT_EQ(got["payload"]["variables"], c.variables);
        EXPECT_EQ(got["payload"]["operationName"], c.operation_name);
    }
}

TEST(GraphqlWsProtocol, ServerMessagesBecomeEvents) {
    struct Case {
        const char* name;
        std::function<void(ScriptedServer::Ws&)> after_open;
        std::vector<std::string> types;
        std::vector<json> payloads;
    };
    using S = ScriptedServer;
    // after_open runs once the subscribe message is in. `types` is the full list of events
    // expected and `payloads` goes with it by position; the ack's {"server":"v1"} is therefore the
    // first payload in every row.
    std::vector<Case> cases = {
        {"second ack is ignored",
         [](S::Ws& ws) {
             S::send(ws, R"({"type":"connection_ack","payload":{"n":2}})");
             S::send(ws, R"({"type":"complete","id":"x"})");
         },
         {"connected", "complete"}, {json::parse(R"({"server":"v1"})"), nullptr}},
        {"junk is ignored",
         [](S::Ws& ws) {
             S::send(ws, "not json");
             S::send(ws, R"({"payload":1})");
             S::send(ws, R"({"type":5})");
             S::send(ws, R"(["next"])");
             S::send(ws, R"({"type":"pong"})");
             S::send(ws, R"({"type":"whatever"})");
             // A valid message, but in a binary frame. If it were accepted, an extra data event
             // with {"data":1} would come before the one with {"n":1}.
             S::send(ws, R"({"type":"next","payload":{"data":1}})", true);
             ws.ping({});
             S::send(ws, R"({"type":"next","id":"x","payload":{"data":{"n":1}}})");
             S::send(ws, R"({"type":"complete","id":"x"})");
         },
         {"connected", "data", "complete"},
         {json::parse(R"({"server":"v1"})"), json::parse(R"({"data":{"n":1}})"), nullptr}},
        {"error keeps the task",
         [](S::Ws& ws) {
             S::send(ws, R"({"type":"error","id":"x","payload":[{"message":"bad"}]})");
             // A message without a payload still gives an event, with null in its place: the third
             // payload expected below.
             S::send(ws, R"({"type":"next","id":"x"})");
             S::send(ws, R"({"type":"complete","id":"x","payload":{"why":"done"}})");
         },
         {"connected", "error", "data", "complete"},
         {json::parse(R"({"server":"v1"})"), json::parse(R"([{"message":"bad"}])"), nullptr,
          json::parse(R"({"why":"done"})")}},
        {"close frame is a disconnect",
         [](S::Ws& ws) {
             S::send(ws, R"({"type":"next","id":"x","payload":{"data":null}})");
             ws.close(websocket::close_code::normal);
         },
         {"connected", "data", "disconnected"},
         {json::parse(R"({"server":"v1"})"), json::parse(R"({"data":null})"), nullptr}},
        {"end of stream is a disconnect",
         [](S::Ws& ws) { ws.next_layer().shutdown(tcp::socket::shutdown_both); },
         {"connected", "disconnected"}, {json::parse(R"({"server":"v1"})"), nullptr}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int subscribes = 0;
        {
            ScriptedServer server([&](S::Ws& ws) {
                S::read_json(ws);
                S::send(ws, R"({"type":"connection_ack","payload":{"server":"v1"}})");
                auto sub = S::read_json(ws);
                // Adds one when the first message after the ack is a subscribe; the drain below
                // adds any later ones. The total must stay 1, also in the row where a second ack
                // could tempt the client into subscribing again.
                subscribes += sub["type"] == "subscribe";
                c.after_open(ws);
                for (auto& m : S::drain(ws)) subscribes += m["type"] == "subscribe";
            });
            Rig rig;
            ASSERT_TRUE(rig.subscribe({{"requestId", "s"}, {"url", server.url()}, {"query", "subscription { s }"}}).ok);
            ASSERT_TRUE(rig.wait_types("s", c.types.size()));
            // Time for events beyond the expected number to arrive, since the comparison of the
            // whole type list is meant to catch those too.
            std::this_thread::sleep_for(100ms);
            EXPECT_EQ(rig.types("s"), c.types);
            auto m = rig.messages("s");
            for (std::size_t i = 0; i < m.size() && i < c.payloads.size(); ++i) EXPECT_EQ(m[i]["payload"], c.payloads[i]) << i;
        }
        EXPECT_EQ(subscribes, 1);
    }
}

TEST(GraphqlWsProtocol, ConnectionInitComesFirstAndCompleteCarriesTheOperationId) {
    std::vector<json> seen;
    std::atomic<bool> finished{false};
    {
        ScriptedServer server([&](ScriptedServer::Ws& ws) {
            seen.push_back(ScriptedServer::read_json(ws));
            ScriptedServer::send(ws, R"({"type":"connection_ack"})");
            seen.push_back(ScriptedServer::read_json(ws));
            // Returns when the client has closed its side, so this picks up whatever was sent
            // between the subscribe message and the end of the connection.
            for (auto& m : ScriptedServer::drain(ws)) seen.push_back(m);
            finished = true;
        });
        Rig rig;
        ASSERT_TRUE(rig.subscribe({{"requestId", "c"}, {"url", server.url()}, {"query", "subscription { s }"}}).ok);
        ASSERT_TRUE(rig.wait_types("c", 1));
        ASSERT_TRUE(rig.call("graphql_unsubscribe", {{"requestId", "c"}}).ok);
        ASSERT_TRUE(wait_until([&] { return finished.load(); }, 5s));
    }
    // Exactly three messages: the init, the subscribe and the complete sent on unsubscribe. A
    // fourth would mean that something was sent after the goodbye or sent twice.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], json::parse(R"({"payload":{},"type":"connection_init"})"));
    EXPECT_EQ(seen[1]["type"], "subscribe");
    EXPECT_EQ(seen[2], json({{"id", seen[1]["id"]}, {"type", "complete"}}));
}

// ---- failures ----

TEST(GraphqlWsFailures, ConnectionFailuresAreOneErrorEvent) {
    // Binding to port 0 gets a number that was free, and leaving the block closes the listener
    // again. A connection to it is then refused right away instead of running into a time limit.
    unsigned short closed_port;
    {
        net::io_context io;
        tcp::acceptor a(io, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
        closed_port = a.local_endpoint().port();
    }
    struct Case {
        std::string url;
        json headers;
        std::string message_part;
    };
    // All four rows are accepted by the call and fail later as an event, even the wrong scheme and
    // the reserved headers, which need no network to detect. BadArgumentsRejectTheCall holds the
    // cases that are refused at the call instead.
    std::vector<Case> cases = {
        {"ws://127.0.0.1:" + std::to_string(closed_port) + "/", json::object(), "refused"},
        {"http://127.0.0.1:" + std::to_string(closed_port) + "/", json::object(), "unsupported URL scheme"},
        {"ws://127.0.0.1:" + std::to_string(closed_port) + "/", {{"Sec-WebSocket-Key", "x"}}, "Sec-WebSocket-Key"},
        {"ws://127.0.0.1:" + std::to_string(closed_port) + "/", {{"host", "evil"}}, "host"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url + " " + c.headers.dump());
        Rig rig;
        auto a = rig.subscribe({{"requestId", "f"}, {"url", c.url}, {"query", "subscription { s }"}, {"headers", c.headers}});
        ASSERT_TRUE(a.ok) << a.text;
        EXPECT_EQ(a.text, R"({"ok":true})");
        ASSERT_TRUE(rig.wait_types("f", 1));
        // Waits for a possible second event, since a failure must be reported once and not be
        // followed by a disconnect.
        std::this_thread::sleep_for(100ms);
        auto m = rig.messages("f");
        ASSERT_EQ(m.size(), 1u);
        EXPECT_EQ(m[0]["type"], "error");
        EXPECT_NE(m[0]["payload"]["message"].get<std::string>().find(c.message_part), std::string::npos)
            << m[0]["payload"].dump();
    }
}

TEST(GraphqlWsFailures, BadArgumentsRejectTheCall) {
    struct Case {
        json args;
        std::string text_part;
    };
    // The rows go from the outside in: the "args" record itself, missing fields, wrong types, then
    // an unusable URL and header texts. Line breaks and a NUL in a header value are refused
    // because they would let the value end its own header line or cut it short. The NUL row passes
    // a length of 3, as the literal would otherwise stop at "a".
    std::vector<Case> cases = {
        {json::object(), "invalid args `args` for command `graphql_subscribe`: command graphql_subscribe missing required key args"},
        {{{"args", "x"}}, "invalid args `args` for command `graphql_subscribe`: invalid type: string `x`, expected a map"},
        {{{"args", {{"url", "ws://a/"}, {"query", "q"}}}}, "missing field `requestId`"},
        {{{"args", {{"requestId", "a"}, {"query", "q"}}}}, "missing field `url`"},
        {{{"args", {{"requestId", "a"}, {"url", "ws://a/"}}}}, "missing field `query`"},
        {{{"args", {{"requestId", 5}, {"url", "ws://a/"}, {"query", "q"}}}}, "invalid type: integer `5`, expected a string"},
        {{{"args", {{"requestId", "a"}, {"url", "ws://a/"}, {"query", "q"}, {"operationName", 1}}}}, "expected a string"},
        {{{"args", {{"requestId", "a"}, {"url", "ws://a/"}, {"query", "q"}, {"headers", {1, 2}}}}}, "expected a map"},
        {{{"args", {{"requestId", "a"}, {"url", "ws://a/"}, {"query", "q"}, {"headers", {{"X", 1}}}}}}, "expected a string"},
        {{{"args", {{"requestId", "a"}, {"url", "not a url"}, {"query", "q"}}}}, "invalid URL"},
        {{{"args", {{"requestId", "a"}, {"url", "ws://a/"}, {"query", "q"}, {"headers", {{"X", "a\r\nInjected: 1"}}}}}}, "header value"},
        {{{"args", {{"requestId", "a"}, {"url", "ws://a/"}, {"query", "q"}, {"headers", {{"X", std::string("a\0b", 3)}}}}}}, "header value"},
        {{{"args", {{"requestId", "a"}, {"url", "ws://a/"}, {"query", "q"}, {"headers", {{"X", "a\nb"}}}}}}, "header value"},
        {{{"args", {{"requestId", "a"}, {"url", "ws://a/"}, {"query", "q"}, {"headers", {{"Bad Name", "v"}}}}}}, "header name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.dump());
        Rig rig;
        auto a = rig.call("graphql_subscribe", c.args);
        EXPECT_FALSE(a.ok);
        EXPECT_NE(a.text.find(c.text_part), std::string::npos) << a.text;
        // A rejected call must not report the same failure a second time as an event.
        EXPECT_TRUE(rig.events.all().empty());
    }
    Rig rig;
    EXPECT_EQ(rig.call("graphql_unsubscribe", json::object()).text,
              "invalid args `requestId` for command `graphql_unsubscribe`: command graphql_unsubscribe missing required key requestId");
}

TEST(GraphqlWsHandshake, UrlsBecomeConnectionTargets) {
    struct Case {
        std::string url;
        std::string scheme, host, port, host_header, target;
    };
    // A missing port comes from the scheme, 80 for ws and 443 for wss, and the Host header names
    // the port only when it differs from that. So ":443" on wss disappears from the header while
    // ":4000" on ws stays. Scheme and host become lower case, the fragment is cut off, and an
    // empty path becomes "/".
    std::vector<Case> cases = {
        {"ws://example.com/graphql", "ws", "example.com", "80", "example.com", "/graphql"},
        {"wss://example.com", "wss", "example.com", "443", "example.com", "/"},
        {"WSS://Example.com:443/a?b=c#frag", "wss", "example.com", "443", "example.com", "/a?b=c"},
        {"ws://127.0.0.1:4000/sub", "ws", "127.0.0.1", "4000", "127.0.0.1:4000", "/sub"},
        {"ws://[::1]:8080/x", "ws", "::1", "8080", "[::1]:8080", "/x"},
        {"ws://h:80/", "ws", "h", "80", "h", "/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto built = graphql_ws::build_handshake(c.url, {});
        ASSERT_TRUE(std::holds_alternative<graphql_ws::HandshakeRequest>(built)) << std::get<std::string>(built);
        auto& r = std::get<graphql_ws::HandshakeRequest>(built);
        EXPECT_EQ(r.scheme, c.scheme);
        EXPECT_EQ(r.host, c.host);
        EXPECT_EQ(r.port, c.port);
        EXPECT_EQ(r.host_header, c.host_header);
        EXPECT_EQ(r.target, c.target);
    }
}

// ---- wss ----

namespace {

// Makes a throw-away self-signed certificate and key with the openssl tool. `san` sets the names
// and addresses the certificate is good for. The folder name joins the process id and a counter,
// so neither parallel test processes nor several objects in one process share a folder; the
// destructor removes it.
struct TlsFiles {
    std::filesystem::path dir, cert, key;
    explicit TlsFiles(const std::string& san = "DNS:localhost,IP:127.0.0.1") {
        static int n = 0;
        dir = std::filesystem::temp_directory_path() /
              ("tivoro-gqlws-tls-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
        std::filesystem::create_directories(dir);
        cert = dir / "cert.pem";
        key = dir / "key.pem";
        std::string cmd = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj /CN=localhost "
                          "-addext subjectAltName=" + san + " -keyout '" +
                          key.string() + "' -out '" + cert.string() + "' >/dev/null 2>&1";
        // False when the tool is missing or does not know an option. The tests then skip instead
        // of failing on files that are not there.
        ok = std::system(cmd.c_str()) == 0;
    }
    ~TlsFiles() { std::filesystem::remove_all(dir); }
    bool ok = false;
};

// A wss server that acks and then holds the connection until the client leaves.
class TlsServer {
public:
    explicit TlsServer(const TlsFiles& files) : ctx_(ssl::context::tls_server), acceptor_(io_, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0)) {
        ctx_.use_certificate_chain_file(files.cert.string());
        ctx_.use_private_key_file(files.key.string(), ssl::context::pem);
        thread_ = std::thread([this] {
            beast::error_code ec;
            tcp::socket sock(io_);
            acceptor_.accept(sock, ec);
            if (ec || stopping_) return;
            // Noted before the socket moves into the TLS stream, because the destructor needs the
            // number to shut the connection down. The value -1 means that no client has been
            // accepted yet.
            native_ = sock.native_handle();
            try {
                websocket::stream<beast::ssl_stream<tcp::socket>> ws(std::move(sock), ctx_);
                ws.next_layer().handshake(ssl::stream_base::server);
                ws.set_option(websocket::stream_base::decorator([](websocket::response_type& res) {
                    res.set(beast::http::field::sec_websocket_protocol, "graphql-transport-ws");
                }));
                ws.accept();
                beast::flat_buffer b;
                // The first message is taken to be the init and is not checked. The ack is what
                // makes the client report "connected", the event these tests wait for.
                ws.read(b);
                ws.text(true);
                ws.write(net::buffer(std::string(R"({"type":"connection_ack"})")));
                while (true) {
                    b.clear();
                    // Blocks until the client leaves or the destructor shuts the socket down;
                    // either one makes the read throw and ends the thread. In the rows where the
                    // client refuses the certificate, the thread gets to the same catch from the
                    // handshake.
                    ws.read(b);
                }
            } catch (const std::exception&) {
            }
        });
    }
    ~TlsServer() {
        stopping_ = true;
        beast::error_code ec;
        tcp::socket poke(io_);
        if (native_ < 0) poke.connect(acceptor_.local_endpoint(), ec);
        else ::shutdown(native_, SHUT_RDWR);
        thread_.join();
    }
    unsigned short port() const { return acceptor_.local_endpoint().port(); }

private:
    net::io_context io_;
    ssl::context ctx_;
    tcp::acceptor acceptor_;
    std::atomic<int> native_{-1};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace

TEST(GraphqlWsTls, ServerCertificateIsVerified) {
    TlsFiles files;
    if (!files.ok) GTEST_SKIP() << "openssl could not make a test certificate";
    // The certificate is self-signed, so loading it as a trusted root is enough to make its own
    // chain valid. The system roots stay loaded next to it.
    auto trust_test_ca = [&](ssl::context& ctx) {
        graphql_ws::trust_system_roots(ctx);
        ctx.load_verify_file(files.cert.string());
    };
    struct Case {
        const char* name;
        bool trusted;
        std::string host;
        std::string first_type;
    };
    // The first row shows that an unknown issuer is refused. The other two use the same trust but
    // reach the server by address and by name, so the IP and the DNS entry of the certificate are
    // each matched once.
    std::vector<Case> cases = {
        {"system roots only", false, "127.0.0.1", "error"},
        {"trusted, by address", true, "127.0.0.1", "connected"},
        {"trusted, by name", true, "localhost", "connected"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TlsServer server(files);
        Rig rig(c.trusted ? graphql_ws::TlsSetup(trust_test_ca) : graphql_ws::TlsSetup(graphql_ws::trust_system_roots));
        std::string url = "wss://" + c.host + ":" + std::to_string(server.port()) + "/";
        ASSERT_TRUE(rig.subscribe({{"requestId", "t"}, {"url", url}, {"query", "subscription { s }"}}).ok);
        ASSERT_TRUE(rig.wait_types("t", 1));
        auto m = rig.messages("t");
        EXPECT_EQ(m[0]["type"], c.first_type) << m[0].dump();
        if (c.first_type == "error") EXPECT_NE(m[0]["payload"]["message"].get<std::string>().find("certificate"), std::string::npos);
    }
}

TEST(GraphqlWsTls, TrustedCertificateForAnotherNameIsRefused) {
    TlsFiles files("DNS:other.test");
    if (!files.ok) GTEST_SKIP() << "openssl could not make a test certificate";
    for (const char* host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        TlsServer server(files);
        Rig rig([&](ssl::context& ctx) { ctx.load_verify_file(files.cert.string()); });
        std::string url = std::string("wss://") + host + ":" + std::to_string(server.port()) + "/";
        ASSERT_TRUE(rig.subscribe({{"requestId", "n"}, {"url", url}, {"query", "subscription { s }"}}).ok);
        ASSERT_TRUE(rig.wait_types("n", 1));
        auto m = rig.messages("n");
        EXPECT_EQ(m[0]["type"], "error") << m[0].dump();
    }
}

// Header texts past what the handshake writer can hold are refused at the
// call; the longest it holds goes out whole, and the process goes on serving.
TEST(GraphqlWsFailures, HeaderSizesAreCheckedAtTheCall) {
    // Takes one connection and keeps the request's head, whatever its size.
    struct HeadCatcher {
        net::io_context io;
        tcp::acceptor acceptor{io, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0)};
        std::string head;
        std::atomic<bool> done{false};
        std::thread thread;
        HeadCatcher() {
            thread = std::thread([this] {
                tcp::socket s(io);
                beast::error_code ec;
                acceptor.accept(s, ec);
                char buf[65536];
                // The head ends with an empty line. It can be far longer than one read returns, so
                // pieces are appended until that mark is found or the connection fails; `done` is
                // set in either case.
                while (!ec && head.find("\r\n\r\n") == std::string::npos) {
                    std::size_t n = s.read_some(net::buffer(buf), ec);
                    head.append(buf, n);
                }
                done = true;
            });
        }
        ~HeadCatcher() { thread.join(); }
        std::string url() const { return "ws://127.0.0.1:" + std::to_string(acceptor.local_endpoint().port()) + "/"; }
    };
    struct Row {
        std::size_t name_bytes, value_bytes;
        bool sent;
    };
    // The limit is 65533 bytes for name and value alike: a value of 65533 goes out, 65534 does
    // not, and the last row breaks the limit with the name instead.
    const Row rows[] = {{8, 65000, true}, {8, 65533, true}, {8, 65534, false}, {8, 1 << 20, false}, {65534, 1, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.name_bytes) + "/" + std::to_string(row.value_bytes));
        // The "X-" counts towards the length: for 8 bytes, 6 letters are added to it.
        const std::string name = "X-" + std::string(row.name_bytes - 2, 'h');
        const std::string value(row.value_bytes, 'v');
        Rig rig;
        if (row.sent) {
            HeadCatcher peer;
            auto a = rig.subscribe({{"requestId", "h"}, {"url", peer.url()}, {"query", "q"}, {"headers", {{name, value}}}});
            ASSERT_TRUE(a.ok) << a.text;
            ASSERT_TRUE(wait_until([&] { return peer.done.load(); }, 10s));
            // Looks for the complete line with both of its line ends, so a value that was cut
            // short or split over lines would not match.
            EXPECT_NE(peer.head.find("\r\n" + name + ": " + value + "\r\n"), std::string::npos);
        } else {
            // Nothing needs to listen on this port, as the refusal comes before any connection
            // attempt. An attempt that was made after all would show up as an event.
            auto a = rig.subscribe({{"requestId", "h"}, {"url", "ws://127.0.0.1:9/"}, {"query", "q"}, {"headers", {{name, value}}}});
            EXPECT_FALSE(a.ok);
            EXPECT_NE(a.text.find("too long: at most 65533 bytes"), std::string::npos) << a.text.substr(0, 200);
            EXPECT_TRUE(rig.events.all().empty());
        }
        // Runs after accepted and refused rows alike, to show that the dispatcher and its pool
        // still answer.
        EXPECT_EQ(rig.call("graphql_unsubscribe", {{"requestId", "h"}}).ok, true) << "still serving";
    }
}
