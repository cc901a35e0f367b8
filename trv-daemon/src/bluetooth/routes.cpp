#include "bluetooth/bluetooth.hpp"
#include "server/reply.hpp"
#include "server/route.hpp"

namespace trv {

namespace {

// FIXME: the adapter's state arrives with the bluetooth runner; until then it reads as unavailable.
HttpReply bluetooth_route(const RouteArgs&) { return respond_record(BluetoothStatus {}); }

constexpr Route k_routes[] = {
    { Method::Get, "/api/v1/bluetooth", Access::Token, bluetooth_route },
    { Method::Post, "/api/v1/bluetooth/action", Access::Token, feature_unavailable },
};

}  // namespace

RouteTable bluetooth_routes() { return k_routes; }

}  // namespace trv
