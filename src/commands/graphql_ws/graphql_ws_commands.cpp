/*
 * Turns the two page commands into starts and stops of subscription tasks. Each subscribe puts a
 * CancelSignal into the shared table under its request id and gives the same signal to the task,
 * so a later subscribe or unsubscribe can stop the task through the table alone. Replies only say
 * that the call was accepted; what the connection does afterwards is reported through the event
 * sink.
 */
#include "commands/graphql_ws/graphql_ws_commands.h"

namespace tivoro {
namespace {

using graphql_ws::HandshakeRequest;
using graphql_ws::Operation;

// Stops the task behind a removed or replaced entry; a task that has ended already ignores it.
void stop(const std::optional<CancelHandle>& handle) {
    if (handle && *handle) (*handle)->fire();
}

struct SubscribeArgs {
    Operation op;
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
};

SubscribeArgs read_subscribe_args(const Args& args) {
    json rec = args.record("args");
    // A missing field and an explicit null count as the same. The dereferences of required fields
    // below rely on args.fail not returning, since the optional would be empty there.
    auto text_field = [&](const char* key, bool required) -> std::optional<std::string> {
        auto it = rec.find(key);
        if (it == rec.end() || it->is_null()) {
            if (required) args.fail("args", std::string("missing field `") + key + "`");
            return std::nullopt;
        }
        if (!it->is_string()) args.fail("args", invalid_type_reason(*it, "a string"));
        return it->get<std::string>();
    };
    SubscribeArgs out;
    out.op.request_id = *text_field("requestId", true);
    out.url = args.no_nul("args", *text_field("url", true));
    out.op.query = *text_field("query", true);
    // Variables are taken as they come, whatever their JSON type, and are not checked against the
    // query.
    if (auto it = rec.find("variables"); it != rec.end()) out.op.variables = *it;
    if (auto name = text_field("operationName", false)) out.op.operation_name = *name;
    if (auto it = rec.find("headers"); it != rec.end() && !it->is_null()) {
        if (!it->is_object()) args.fail("args", invalid_type_reason(*it, "a map"));
        for (const auto& [name, value] : it->items()) {
            if (!value.is_string()) args.fail("args", invalid_type_reason(value, "a string"));
            out.headers.emplace_back(name, value.get<std::string>());
        }
    }
    return out;
}

}  // namespace

// The handlers copy `deps`, but its state and events members are references, so both objects must
// outlive the returned table.
CommandTable graphql_ws_commands(GraphqlWsDeps deps) {
    CommandTable t;
    t.push_back({"graphql_subscribe", [deps](CommandCall& call) {
                     // Arguments are read before the table is touched: a malformed call leaves a
                     // running subscription of the same id alone.
                     SubscribeArgs a = read_subscribe_args(call.args);
                     const std::string id = a.op.request_id;
                     stop(deps.state.graphql_subscriptions.remove(id));
                     auto cancel = std::make_shared<CancelSignal>();
                     // A racing subscribe of the same id may have slipped in between; only one task survives.
                     stop(deps.state.graphql_subscriptions.insert(id, cancel));
                     auto built = graphql_ws::build_handshake(a.url, std::move(a.headers));
                     if (auto* err = std::get_if<std::string>(&built)) {
                         call.reply.reject(*err);
                         return;
                     }
                     graphql_ws::start_subscription(deps.executor, std::get<HandshakeRequest>(std::move(built)),
                                                    std::move(a.op), cancel, deps.events, deps.tls);
                     call.reply.resolve({{"ok", true}});
                 }});
    t.push_back({"graphql_unsubscribe", [deps](CommandCall& call) {
                     auto id = call.args.text("requestId");
                     stop(deps.state.graphql_subscriptions.remove(id));
                     call.reply.resolve({{"ok", true}});
                 }});
    return t;
}

}  // namespace tivoro
