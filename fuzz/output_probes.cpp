// Feeds arbitrary bytes, as niri, hyprctl, swaymsg, kscreen-doctor or xrandr might print them, through
// every reader of their output and the compositor-file rewrites: nothing crashes, and every output a
// reader yields keeps the invariants the layout relies on.
#include "monitor/compositor_config.hpp"
#include "monitor/lib/output_probes.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    for (auto parse : { trv::parse_niri_outputs, trv::parse_hyprland_outputs, trv::parse_sway_outputs, trv::parse_kde_outputs }) {
        auto outputs = parse(text);
        if (outputs.ok()) {
            for (const auto& o : *outputs) {
                if (o.virtual_output != trv::is_virtual_output(o.name))
                    __builtin_trap();
            }
        }
    }
    auto xrandr = trv::parse_xrandr_outputs(text);
    (void)trv::output_geometry(xrandr, "screen");
    (void)trv::parse_xrandr_geometry(text);
    (void)trv::niri_output_active_in(text, "trv-deck");
    (void)trv::pick_niri_mode(text, "trv-deck", 1280, 800);
    std::string sway = trv::rewrite_sway_config(text, "HEADLESS-2", "output HEADLESS-2 mode 1280x800@30Hz position 0 0 scale 1");
    if (sway.find("output HEADLESS-2 mode 1280x800@30Hz") == std::string::npos)
        __builtin_trap();
    (void)trv::rewrite_hyprland_config(text, "HEADLESS-2", "monitor=HEADLESS-2,1280x800@15,0x0,1");
    std::string block = trv::niri_output_block("trv-deck", "1280x800@30", 0, 0);
    if (trv::rewrite_niri_config(text, "trv-deck", block).find(block) == std::string::npos)
        __builtin_trap();
    return 0;
}
