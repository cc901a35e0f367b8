#include "pads/viiper_password.hpp"

#include "pads/viiper_key_file.hpp"
#include "pads/viiper_server_process.hpp"
#include "state.hpp"
#include "trv/i18n.hpp"
#include "trv/text.hpp"

#include <thread>

namespace trv {

namespace {

ViiperPasswordResult set_password(SharedState& state, std::string_view typed)
{
    std::string password = trim_copy(typed);
    ViiperManager& manager = *state.viiper;
    auto config = config_snapshot(*state.config);
    Language lang = parse_language(config.lang);
    // A VIIPER the daemon did not start keeps its key until it restarts: the password is good only when
    // that server takes it, and its key file, pads and run stay as they are.
    bool other_viiper = viiper_key_file_owner(manager, config.viiper) == KeyFileOwner::OtherViiper;
    if (other_viiper) {
        if (auto taken = check_other_viiper_takes(manager, config, password); !taken.ok())
            return { ViiperPasswordOutcome::RefusedByOtherViiper, taken.error() };
    }
    // Asked before the change: afterwards a server still holding the old key no longer answers our probe,
    // and it is exactly that server which must restart to read the new key.
    bool was_running = !other_viiper && viiper_probe(config.viiper, manager.key_setup).ok();
    auto stored = change_config_and_save(*state.config, [&](DaemonConfig& changed) { changed.viiper.password = password; });
    if (!stored.ok())
        return { ViiperPasswordOutcome::NotSaved, "не удалось сохранить: " + stored.error() };
    if (!other_viiper) {
        // The key file's failure says that the password is in the daemon's settings and used to connect.
        if (auto written = save_viiper_key_file(password, manager.key_setup); !written.ok())
            return { ViiperPasswordOutcome::KeyFileNotWritten, written.error() };
    }
    // The running server read its key at start: it learns the new one only by starting again.
    if (was_running) {
        if (auto restarted = restart_viiper(state); !restarted.ok())
            log(*state.log, "warn", "Перезапуск VIIPER: " + log_text(restarted.error()));
    }
    return { ViiperPasswordOutcome::Saved, tr(lang, "пароль viiper сохранён", "viiper password saved") };
}

}  // namespace

ViiperPasswordResult set_viiper_password(SharedState& state, std::string_view typed)
{
    auto result = set_password(state, typed);
    // The status's kept VIIPER facts (key set, key file) are read again at once.
    state.viiper->facts.refresh();
    return result;
}

Result<void> restart_viiper(SharedState& state)
{
    stop_viiper(*state.viiper);
    std::this_thread::sleep_for(k_viiper_restart_pause);
    return start_viiper(*state.viiper, config_snapshot(*state.config));
}

}  // namespace trv
