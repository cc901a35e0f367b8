/*
 * Carries out bluetooth actions by running bluetoothctl and turns each outcome into a short text
 * in the user's language. A word is matched to a BluetoothAction, the address is checked where one
 * is needed, and the action becomes one tool run or a fixed sequence of runs. API callers first
 * claim the single action slot with begin_bluetooth_api_action, then run bluetooth_action_thread,
 * which stores the outcome in the same slot. Both touch that slot only under action_mutex, which
 * is not held while the tool runs.
 */
#include "bluetooth/actions.hpp"

#include "bluetooth/lib/bluetooth_parse.hpp"
#include "bluetooth/runner.hpp"
#include "bluetooth/status_cache.hpp"
#include "trv/process.hpp"

#include <utility>

namespace trv {

namespace {

struct ActionName {
    std::string_view word;
    BluetoothAction action;
};

// Words are compared byte for byte, so "Scan" or "scan " finds nothing. A new action needs an
// entry here before parse_bluetooth_action can return it.
constexpr ActionName k_action_names[] = {
    { "scan", BluetoothAction::Scan },
    { "scan_off", BluetoothAction::ScanOff },
    { "power_on", BluetoothAction::PowerOn },
    { "power_off", BluetoothAction::PowerOff },
    { "power_cycle", BluetoothAction::PowerCycle },
    { "pair", BluetoothAction::Pair },
    { "info", BluetoothAction::Info },
    { "trust", BluetoothAction::Trust },
    { "remove", BluetoothAction::Remove },
    { "connect", BluetoothAction::Connect },
    { "untrust", BluetoothAction::Untrust },
    { "disconnect", BluetoothAction::Disconnect },
    { "pair_connect", BluetoothAction::PairConnect },
};

// Swaps the tool's own output for a fixed text and passes a failure through unchanged. The caller
// builds the text up front, whether or not the run succeeded.
Result<std::string> succeed_with(Result<std::string> run, std::string text)
{
    if (!run.ok())
        return run.take_error();
    return text;
}

Result<std::string> power_cycle(Language lang)
{
    auto off = run_bluetoothctl(lang, { "power", "off" });
    // A failed switch-off ends the cycle, and "power on" is not run.
    if (!off.ok())
        return off.take_error();
    return succeed_with(run_bluetoothctl(lang, { "power", "on" }), tr(lang, "bluetooth перезагружен", "bluetooth restarted"));
}

// Pairs, trusts and connects; a device that refuses to pair because it already is paired goes on.
Result<std::string> pair_connect(const std::string& address, Language lang)
{
    auto pair = run_bluetoothctl(lang, { "--timeout", "25", "pair", address });
    if (!pair.ok()) {
        // A failed pair is excused only when "info" reports the device as paired. If "info" fails
        // too, the empty text says nothing of pairing, and the pair error, not the info error, is
        // returned.
        auto info = run_bluetoothctl(lang, { "info", address });
        if (!info_says_paired(info.ok() ? std::string_view(*info) : std::string_view()))
            return pair.take_error();
    }
    (void)run_bluetoothctl(lang, { "trust", address });
    // The result of "trust" is dropped, so the outcome rests on this connect run alone, and
    // success reads the same as for a plain connect.
    return succeed_with(run_bluetoothctl(lang, { "--timeout", "25", "connect", address }),
        device_action_result_text(lang, BluetoothAction::Connect, address));
}

// The bluetoothctl arguments of an action that is one plain run.
std::vector<std::string> single_run_args(BluetoothAction action, const std::string& address)
{
    switch (action) {
    case BluetoothAction::ScanOff: return { "scan", "off" };
    case BluetoothAction::PowerOn: return { "power", "on" };
    case BluetoothAction::PowerOff: return { "power", "off" };
    case BluetoothAction::Pair: return { "--timeout", "25", "pair", address };
    case BluetoothAction::Connect: return { "--timeout", "25", "connect", address };
    case BluetoothAction::Info: return { "info", address };
    case BluetoothAction::Trust: return { "trust", address };
    case BluetoothAction::Remove: return { "remove", address };
    case BluetoothAction::Untrust: return { "untrust", address };
    case BluetoothAction::Disconnect: return { "disconnect", address };
    // Scan, PowerCycle and PairConnect have no single run; bluetooth_run_action handles them
    // before it would ask for these arguments.
    default: return {};
    }
}

std::string adapter_result_text(BluetoothAction action, Language lang)
{
    switch (action) {
    case BluetoothAction::ScanOff: return tr(lang, "поиск остановлен", "scanning stopped");
    case BluetoothAction::PowerOn: return tr(lang, "bluetooth включён", "bluetooth is on");
    default: return tr(lang, "bluetooth выключен", "bluetooth is off");
    }
}

}  // namespace

std::optional<BluetoothAction> parse_bluetooth_action(std::string_view word)
{
    for (const auto& name : k_action_names) {
        if (name.word == word)
            return name.action;
    }
    return std::nullopt;
}

bool needs_device_address(BluetoothAction action)
{
    switch (action) {
    case BluetoothAction::Scan:
    case BluetoothAction::ScanOff:
    case BluetoothAction::PowerOn:
    case BluetoothAction::PowerOff:
    case BluetoothAction::PowerCycle: return false;
    // An action added later needs an address unless it is listed above.
    default: return true;
    }
}

std::string unknown_action_text(Language lang, std::string_view action)
{
    return std::string(tr(lang, "неизвестное действие:", "unknown action:")) + " " + std::string(action);
}

std::string device_action_result_text(Language lang, BluetoothAction action, std::string_view address)
{
    const char* word = nullptr;
    switch (action) {
    case BluetoothAction::Pair: word = tr(lang, "спарено", "paired"); break;
    case BluetoothAction::Trust: word = tr(lang, "доверенное устройство", "trusted"); break;
    case BluetoothAction::Remove: word = tr(lang, "удалено", "removed"); break;
    case BluetoothAction::Connect: word = tr(lang, "подключено", "connected"); break;
    case BluetoothAction::Untrust: word = tr(lang, "больше не доверенное", "no longer trusted"); break;
    case BluetoothAction::Disconnect: word = tr(lang, "отключено", "disconnected"); break;
    default: word = tr(lang, "готово", "done"); break;
    }
    return std::string(address) + ": " + word;
}

Result<std::string> bluetooth_run_action(std::string_view word, std::string_view address_text, Language lang)
{
    auto action = parse_bluetooth_action(word);
    if (!action)
        return make_error(unknown_action_text(lang, word));
    // Only device actions have their address checked; an adapter action accepts any address text
    // and does not pass it to the tool.
    if (needs_device_address(*action) && !is_bluetooth_address(address_text))
        return make_error(tr(lang, "неверный адрес устройства", "invalid device address"));
    std::string address(address_text);
    switch (*action) {
    case BluetoothAction::Scan: {
        // The reply rests on the launch alone, not on what the scan finds. bluetoothctl itself
        // ends the scan after 12 seconds.
        auto started = spawn_command("bluetoothctl", { "--timeout", "12", "scan", "on" });
        if (!started.ok())
            return started.take_error();
        return std::string(tr(lang, "поиск устройств", "scanning for devices"));
    }
    case BluetoothAction::PowerCycle: return power_cycle(lang);
    case BluetoothAction::PairConnect: return pair_connect(address, lang);
    case BluetoothAction::ScanOff:
    case BluetoothAction::PowerOn:
    case BluetoothAction::PowerOff:
        return succeed_with(run_bluetoothctl(lang, single_run_args(*action, address)), adapter_result_text(*action, lang));
    default:
        return succeed_with(run_bluetoothctl(lang, single_run_args(*action, address)),
            device_action_result_text(lang, *action, address));
    }
}

Result<void> begin_bluetooth_api_action(BluetoothPart& part, Language lang)
{
    // The check and the claim share one lock, so two requests arriving together cannot both be
    // accepted. A finished action is replaced and the numbering goes on: no action yet gives 1, a
    // finished 4 gives 5. A refused request leaves the state as it was.
    std::lock_guard lock(part.action_mutex);
    if (part.action && part.action->action_running)
        return make_error(tr(lang, "предыдущая команда ещё выполняется", "the previous command is still running"));
    uint64_t seq = part.action ? part.action->action_seq + 1 : 1;
    part.action = BluetoothActionState { .action_seq = seq, .action_running = true, .action_ok = false, .action_message = {} };
    return {};
}

void bluetooth_action_thread(
    const std::shared_ptr<BluetoothPart>& part, std::string action, std::string address, Language lang)
{
    auto outcome = bluetooth_run_action(action, address, lang);
    {
        std::lock_guard lock(part->action_mutex);
        if (part->action) {
            // Clearing the flag frees the slot for the next action. Flag, result and message
            // change under one lock, so a reader holding it does not see a finished action without
            // its message.
            part->action->action_running = false;
            part->action->action_ok = outcome.ok();
            part->action->action_message = outcome.ok() ? *outcome : outcome.error();
        }
    }
    // Done after a failure too, as a sequence such as power_cycle can change the adapter before it
    // fails.
    mark_bluetooth_stale(*part);
    start_bluetooth_refresh(part, lang);
}

}  // namespace trv
