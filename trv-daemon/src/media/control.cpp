/*
 * Carries out one media command given as JSON. parse_media_control reads it, then media_control
 * stores a chosen player, switches the default output through pactl, or passes the command to
 * player_action, which uses playerctl or the mixer. The selected player in MediaPart is shared
 * between calls, so a command that names no player goes to the one chosen earlier. Success returns
 * a short text for the caller.
 */
#include "media/media.hpp"

#include "media/lib/media_parse.hpp"
#include "mixer/mixer.hpp"
#include "mixer/volume_cache.hpp"
#include "trv/process.hpp"
#include "trv/text.hpp"

#include <algorithm>
#include <cmath>

namespace trv {

namespace {

struct MediaControl {
    std::string action;  // trimmed, never empty
    double value = 0;
    std::string player;  // trimmed; empty when absent or not a string
};

Result<MediaControl> parse_media_control(const nlohmann::json& body)
{
    // A field of the wrong type counts as absent: a value of "5" in quotes leaves 0. A body that
    // is not an object ends in the empty action error below.
    MediaControl control;
    if (body.is_object()) {
        if (auto it = body.find("action"); it != body.end() && it->is_string())
            control.action = trim_copy(it->get_ref<const std::string&>());
        if (auto it = body.find("value"); it != body.end() && it->is_number())
            control.value = it->get<double>();
        if (auto it = body.find("player"); it != body.end() && it->is_string())
            control.player = trim_copy(it->get_ref<const std::string&>());
    }
    if (control.action.empty())
        return make_error("Пустое действие");
    return control;
}

// The player tool's command, aimed at `player` when one is chosen; its output is dropped.
Result<std::string> run_player(const std::string& player, std::vector<std::string> command, std::string message)
{
    std::vector<std::string> args;
    // The option goes before the command: player "p1" with "position" and "30" runs playerctl
    // --player p1 position 30. With no player, playerctl chooses one itself.
    if (!player.empty())
        args = { "--player", player };
    args.insert(args.end(), command.begin(), command.end());
    TRY(run_capture("playerctl", args));
    return message;
}

Result<std::string> select_sink(const std::string& name)
{
    if (name.empty())
        return make_error("не выбран выход");
    if (!which("pactl"))
        return make_error("смена выхода доступна через pactl");
    TRY(run_capture("pactl", { "set-default-sink", name }));
    return "выход: " + name;
}

Result<std::string> toggle_mute_for_deck()
{
    if (!available_mixer())
        return make_error(std::string(k_no_mixer));
    TRY(toggle_mute());
    return std::string("звук");
}

Result<std::string> player_action(const MediaControl& control, const std::string& player)
{
    const auto& action = control.action;
    // These names are also playerctl's own commands; prev and play_pause need the translation
    // below.
    if (action == "play" || action == "pause" || action == "next" || action == "stop")
        return run_player(player, { action }, action);
    if (action == "prev")
        return run_player(player, { "previous" }, "previous");
    if (action == "play_pause")
        return run_player(player, { "play-pause" }, "play-pause");
    if (action == "seek")
        return run_player(player, { "position", seek_position_text(control.value) }, seek_message(control.value));
    // Clamped before the cast, since a double outside the range of uint8_t has no defined
    // conversion: 130.4 becomes 100, 49.5 becomes 50 and -3 becomes 0.
    if (action == "volume")
        return set_volume_percent(static_cast<uint8_t>(std::round(std::clamp(control.value, 0.0, 100.0))));
    if (action == "volume_up")
        return change_volume_by(5);
    if (action == "volume_down")
        return change_volume_by(-5);
    if (action == "mute")
        return toggle_mute_for_deck();
    return make_error("неизвестное действие: " + action);
}

// Every action that alters volume, mute or the default output belongs here; one left out would not
// trigger the volume refresh in media_control.
bool changes_output(std::string_view action)
{
    return action == "volume" || action == "volume_up" || action == "volume_down" || action == "mute" || action == "sink";
}

}  // namespace

Result<std::string> media_control(MediaPart& media, const nlohmann::json& body)
{
    auto control = TRY(parse_media_control(body));
    // Only stores the choice; no tool is run, and the player's name is the reply.
    if (control.action == "select") {
        if (control.player.empty())
            return make_error("не выбран плеер");
        set_selected_player(media, control.player);
        return control.player;
    }
    Result<std::string> result = make_error("");
    if (control.action == "sink") {
        // For this action the player field carries the output's name, so it must not be stored as
        // the selected player.
        result = select_sink(control.player);
    } else {
        // Stored before the action is known: even a refused action moves the choice.
        if (!control.player.empty())
            set_selected_player(media, control.player);
        // Reads the stored choice back instead of using control.player, which is empty when the
        // command names no player.
        result = player_action(control, trim_copy(selected_player(media)));
    }
    // The status that follows shows the output as the action left it.
    if (result.ok() && changes_output(control.action))
        media.volume->refresh_after_change();
    return result;
}

}  // namespace trv
