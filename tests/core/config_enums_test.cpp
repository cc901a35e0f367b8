/*
 * Checks how the enum settings of the configuration turn into text and back, through the TOML file
 * and through single JSON values. The readers return a result that holds either the enumerator or
 * an error text, and the tests compare that text word for word, so a reworded message breaks them.
 * Loop indexes are cast straight to enumerators, which needs the names lists to follow the enums'
 * numbering from 0.
 */
#include "trv/config.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace trv;
using nlohmann::json;

TEST(ConfigEnums, EveryVariantReadsBackThroughTomlAndJson)
{
    auto config = default_config();
    for (size_t i = 0; i < pad_kind_names().size(); ++i) {
        config.viiper.default_pad = static_cast<PadKind>(i);
        EXPECT_EQ(read_daemon_config(write_daemon_config(config))->viiper.default_pad, config.viiper.default_pad);
        EXPECT_EQ(*read_pad_kind_value(json(to_name(config.viiper.default_pad))), config.viiper.default_pad);
    }
    for (size_t i = 0; i < monitor_backend_names().size(); ++i) {
        config.monitor.backend = static_cast<MonitorBackend>(i);
        // Positions and modes wrap round while the backend index runs on: with nine backends and
        // five positions, index 7 is paired with position 7 % 5 = 2 and mode 7 % 2 = 1.
        config.monitor.position = static_cast<MonitorPosition>(i % monitor_position_names().size());
        config.monitor.mode = static_cast<MonitorMode>(i % 2);
        auto read = read_daemon_config(write_daemon_config(config));
        ASSERT_TRUE(read.ok());
        EXPECT_EQ(read->monitor, config.monitor);
        EXPECT_EQ(*read_monitor_backend(to_name(config.monitor.backend)), config.monitor.backend);
    }
    EXPECT_EQ(to_name(PadKind::DualShock4), "dual_shock4");
    EXPECT_EQ(to_name(MonitorBackend::NiriVirtual), "niri_virtual");
}

TEST(ConfigEnums, NamesMatchExactlyOrAreRefused)
{
    for (const char* name : { "Extend", "EXTEND", " extend", "extend ", "" }) {
        auto read = read_monitor_mode(name);
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error(), "unknown variant `" + std::string(name) + "`, expected `extend` or `mirror`");
    }
    EXPECT_EQ(read_pad_kind("dual-shock4").error(),
        "unknown variant `dual-shock4`, expected one of `xbox360`, `dual_shock4`, `dual_sense`, `switch_pro`");
    EXPECT_EQ(*read_pad_kind("dual_shock4"), PadKind::DualShock4);
    EXPECT_EQ(read_monitor_backend("wayland").error(),
        "unknown variant `wayland`, expected one of `auto`, `hyprland`, `niri_virtual`, `vkms`, `krfb`, `mirror`, `x11`, "
        "`gdigrab`, `vdd`");
    EXPECT_EQ(read_monitor_position("up").error(),
        "unknown variant `up`, expected one of `auto`, `right`, `left`, `above`, `below`");
}

TEST(ConfigEnums, JsonValueForms)
{
    // An object with one key names the variant by that key, provided its value is null or an empty
    // object; a value of 1 is refused, and two keys make it a plain map in the report.
    EXPECT_EQ(*read_monitor_mode_value(json::parse(R"({"mirror": null})")), MonitorMode::Mirror);
    EXPECT_EQ(*read_monitor_position_value(json::parse(R"({"left": {}})")), MonitorPosition::Left);
    EXPECT_EQ(read_pad_kind_value(json(5)).error(), "invalid type: integer `5`, expected enum PadKind");
    EXPECT_EQ(read_monitor_backend_value(json::parse(R"({"a": null, "b": null})")).error(),
        "invalid type: a map, expected enum MonitorBackend");
    EXPECT_FALSE(read_monitor_mode_value(json::parse(R"({"mirror": 1})")).ok());
    EXPECT_EQ(read_monitor_mode_value(json("Mirror")).error(), "unknown variant `Mirror`, expected `extend` or `mirror`");
}
