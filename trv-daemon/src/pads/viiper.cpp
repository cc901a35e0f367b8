/*
 * Puts together the VIIPER status record and keeps the last failure behind it. The facts come from
 * a fresh probe in viiper_status or from the kept one in kept_viiper_status; compose_viiper_status
 * then joins them with the settings and the manager's error fields, so both routes follow the same
 * rules. last_error and server_exit share error_mutex, and setting either clears the other, so the
 * later event is the one that shows.
 */
#include "pads/viiper.hpp"

#include "trv/process.hpp"
#include "pads/viiper_server_process.hpp"
#include "trv/text.hpp"

namespace trv {

namespace {

// Why nothing answers although the port is taken, with where the key can be read.
std::string busy_port_hint(const ViiperCfg& config, const ViiperProbeFacts& facts)
{
    std::string hint = facts.root_viiper
        ? "Ключ службы root: " + facts.key_path + " — прочитать его можно только через sudo cat, поэтому проще вставить пароль ниже."
        : "Ключ можно прочитать в " + facts.key_path + ".";
    return "Порт " + config.api_addr + " занят, но VIIPER не принял подключение. Введите пароль VIIPER ниже. " + hint;
}

ViiperStatus compose_viiper_status(ViiperManager& manager, const DaemonConfig& config, const ViiperProbeFacts& facts)
{
    const ViiperCfg& viiper = config.viiper;
    ViiperStatus status;
    status.installed = facts.installed;
    status.key_path = facts.key_path;
    status.password_set = facts.password_set;
    status.running = facts.version.has_value();
    if (facts.version)
        status.version = *facts.version;
    std::optional<ViiperExit> exit;
    {
        // Both fields are copied under one lock, so they belong to the same moment; the text is
        // built after the lock is released.
        std::lock_guard lock(manager.error_mutex);
        status.error = manager.last_error;
        exit = manager.server_exit;
    }
    // While nothing answers, the exit of the own server comes first, then last_error, and the busy
    // port hint only if both are empty. The exit is kept as numbers and worded here, so it follows
    // the language set now. Once the server answers, an exit is no longer shown, but a last_error
    // still is.
    if (!status.running && exit)
        status.error = viiper_exit_text(parse_language(config.lang), *exit);
    else if (!status.running && status.error.empty() && facts.port_open)
        status.error = busy_port_hint(viiper, facts);
    status.api_addr = viiper.api_addr;
    status.usb_addr = viiper.usb_addr;
    // A root process counts as a system service only while this daemon has no server of its own
    // running.
    status.system_service = facts.root_viiper && !manager.started.load();
    status.usbip_installed = facts.usbip_installed;
    status.auto_start = viiper.auto_start;
    return status;
}

}  // namespace

void set_viiper_error(ViiperManager& manager, const std::string& text)
{
    // Logging comes before the lock, so error_mutex is not held during it.
    if (!text.empty())
        log(*manager.event_log, "warn", "VIIPER: " + log_text(text));
    std::lock_guard lock(manager.error_mutex);
    manager.last_error = text;
    manager.server_exit.reset();
}

void set_viiper_exit(ViiperManager& manager, ViiperExit exit)
{
    // The log line is in Russian whatever language the settings name; the status words the same
    // exit in the configured one.
    log(*manager.event_log, "warn", viiper_exit_text(Language::Russian, exit));
    std::lock_guard lock(manager.error_mutex);
    manager.last_error.clear();
    manager.server_exit = exit;
}

std::string viiper_exit_text(Language lang, ViiperExit exit)
{
    std::string how = exit.by_signal ? tr(lang, "сигнал ", "signal ") : tr(lang, "код ", "code ");
    return tr(lang, "VIIPER завершился: ", "VIIPER exited: ") + how + std::to_string(exit.value);
}

// Empty text skips the log, clears last_error and also forgets a stored server exit.
void clear_viiper_error(ViiperManager& manager) { set_viiper_error(manager, {}); }

std::string last_viiper_error(ViiperManager& manager)
{
    std::lock_guard lock(manager.error_mutex);
    return manager.last_error;
}

ViiperProbeFacts probe_viiper_facts(const ViiperCfg& config, const KeyFileSetup& keys)
{
    ViiperProbeFacts facts;
    facts.installed = find_viiper_binary(config.bin).has_value();
    facts.key_path = viiper_key_path(keys).string();
    // True also when the password setting is blank but a key file supplied the key.
    facts.password_set = !viiper_key(config.password, keys).empty();
    // port_open stays false when the ping succeeds, so it tells something only when version is
    // empty.
    if (auto version = viiper_probe(config, keys); version.ok())
        facts.version = std::move(*version);
    else
        facts.port_open = viiper_port_open(config);
    // This answer may be up to five seconds old, as find_process_by_comm caches it.
    facts.root_viiper = find_process_by_comm(keys);
    facts.usbip_installed = which("usbip").has_value();
    return facts;
}

ViiperStatus viiper_status(ViiperManager& manager, const DaemonConfig& config)
{
    return compose_viiper_status(manager, config, probe_viiper_facts(config.viiper, manager.key_setup));
}

ViiperStatus kept_viiper_status(ViiperManager& manager, const DaemonConfig& config)
{
    return compose_viiper_status(manager, config, manager.facts.read(config.viiper));
}

// The keys are written out by hand, so a new member of ViiperStatus reaches the JSON only once it
// is added here.
void write_json(JsonWriter& w, const ViiperStatus& s)
{
    w.begin_object();
    w.field("installed", s.installed);
    w.field("running", s.running);
    w.field("version", s.version);
    w.field("api_addr", s.api_addr);
    w.field("usb_addr", s.usb_addr);
    w.field("password_set", s.password_set);
    w.field("key_path", s.key_path);
    w.field("system_service", s.system_service);
    w.field("usbip_installed", s.usbip_installed);
    w.field("auto_start", s.auto_start);
    w.field("error", s.error);
    w.end_object();
}

}  // namespace trv
