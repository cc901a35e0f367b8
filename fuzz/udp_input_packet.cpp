// Feeds datagrams from the network to the gamepad datagram parser, then runs the decoded state through
// every kind's input report, as the feeder does with an accepted datagram.
#include "viiper/input_packet.hpp"
#include "viiper/reports.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto packet = viiper::parse_input_packet(std::span<const uint8_t>(data, size < 128 ? size : 128));
    if (!packet)
        return 0;
    (void)viiper::tags_equal(packet->tag, viiper::pad_tag("ABCDEFGHJKLMNPQRSTUVWXYZabcdefgh"));
    for (auto kind : { trv::PadKind::Xbox360, trv::PadKind::DualShock4, trv::PadKind::DualSense, trv::PadKind::SwitchPro })
        (void)viiper::encode_input_report(kind, packet->state);
    return 0;
}
