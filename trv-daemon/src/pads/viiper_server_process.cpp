/*
 * Finds, starts, watches and stops the VIIPER server, and decides whether a running one can be
 * used instead. A start first probes the API address, and only when nothing listens there does it
 * prepare the key file, spawn a child and poll until the child answers. The child sits in a slot
 * guarded by the server mutex; a stop, a newer spawn and the watcher thread each swap it out under
 * that mutex, so exactly one of them reaps it. The lifecycle mutex is taken before the server
 * mutex and held for a whole start or stop.
 */
#include "pads/viiper_server_process.hpp"

#include "pads/pads.hpp"
#include "state.hpp"
#include "trv/files.hpp"
#include "trv/i18n.hpp"
#include "trv/ids.hpp"
#include "trv/paths.hpp"
#include "trv/process.hpp"
#include "trv/text.hpp"
#include "trv/threads.hpp"
#include "viiper/requests.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>

namespace trv {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto k_port_test_limit = 350ms;
// The failure text in wait_until_ready spells out these 8 seconds, so the two must change
// together.
constexpr auto k_ready_limit = 8s;
constexpr auto k_ready_poll = 250ms;
constexpr auto k_autostart_delay = 900ms;
constexpr size_t k_log_tail_lines = 5;
constexpr size_t k_log_tail_bytes = 64 * 1024;  // the end of a long log, enough for its last lines

bool names_regular_file(const std::filesystem::path& path)
{
    // stat follows symbolic links, so a link to a regular file passes while a folder does not.
    // Execute permission is not looked at here.
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// At most the last `limit` bytes of a file; empty when it cannot be read.
std::string read_file_end(const std::filesystem::path& path, size_t limit)
{
    // O_NONBLOCK keeps the open from hanging when the path is a FIFO without a writer; the S_ISREG
    // test then turns such a path away.
    Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat info {};
    if (!file.valid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return {};
    // A file of 102400 bytes with a limit of 65536 is read from offset 36864, so the first line of
    // the result may be cut. A file shorter than the limit is read from 0.
    off_t start = std::max<off_t>(0, info.st_size - static_cast<off_t>(limit));
    std::string text(static_cast<size_t>(info.st_size - start), '\0');
    ssize_t count = ::pread(file.get(), text.data(), text.size(), start);
    // The file can shrink between fstat and pread, and pread can fail: the text is cut to the
    // bytes really read, or to nothing.
    text.resize(count > 0 ? static_cast<size_t>(count) : 0);
    return text;
}

// VIIPER colours its log even when it goes to a file; the quoted lines must read as plain text.
std::string without_escape_sequences(std::string_view text)
{
    std::string plain;
    plain.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\x1b') {
            plain += text[i];
            continue;
        }
        // For "\x1b[32mINF" the index skips the bracket and the digits and stops on the final byte
        // "m", which the loop's own ++i then passes, leaving "INF". A sequence cut off by the end
        // of the text is dropped.
        if (i + 1 < text.size() && text[i + 1] == '[') {
            i += 2;
            while (i < text.size() && !(text[i] >= 0x40 && text[i] <= 0x7e))
                ++i;
        } else {
            ++i;  // a two-byte escape
        }
    }
    return plain;
}

void log_viiper(ViiperManager& manager, const char* level, const std::string& message)
{
    log(*manager.event_log, level, message);
}

std::string busy_port_failure(ViiperManager& manager, const ViiperCfg& config)
{
    // viiper_key falls back to the key files when no password is configured, so this branch also
    // covers a key that came from a file. The other text is for having no readable key at all.
    if (!viiper_key(config.password, manager.key_setup).empty())
        return "VIIPER уже слушает " + config.api_addr + ", но ключ не подошёл. Проверьте пароль VIIPER.";
    return "VIIPER уже слушает " + config.api_addr + ", но требует авторизацию. Введите пароль VIIPER в этом разделе: ключ лежит в "
        + viiper_key_path(manager.key_setup).string() + " (у службы root его можно прочитать только через sudo cat).";
}

// A configured password goes to the key file; without one, a key file with no key gets a fresh key so
// that the new server and the daemon share one from the start.
Result<void> prepare_key_file(ViiperManager& manager, const ViiperCfg& config)
{
    // A configured password that cannot be written fails the start, because the server would come
    // up with another key than the daemon uses. A generated key that cannot be written is only
    // logged, and the start goes on.
    if (!trim(config.password).empty())
        return save_viiper_key_file(config.password, manager.key_setup);
    if (!viiper_key("", manager.key_setup).empty())
        return {};
    auto path = viiper_key_path(manager.key_setup);
    auto saved = save_viiper_key_file(random_hex(16), manager.key_setup);
    if (saved.ok())
        log_viiper(manager, "info", "VIIPER: создан ключ API " + path.string());
    else
        log_viiper(manager, "warn",
            "VIIPER: не удалось сохранить ключ в " + path.string() + ": " + saved.error() + " (локальный доступ останется без пароля)");
    return {};
}

Result<Fd> open_server_log()
{
    auto folder = data_dir();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return make_error(system_error_text(error.value()));
    ::chmod(folder.c_str(), 0700);
    // O_APPEND keeps the output of earlier runs and makes each write land at the end. Mode 0600
    // applies only when this call creates the file.
    Fd log_file(::open((folder / "viiper.log").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
    if (!log_file.valid())
        return make_error("журнал VIIPER: " + system_error_text(errno));
    return log_file;
}

// Waits, on a thread of its own, until the spawned server ends, without reaping it: the zombie keeps its
// pid from being reused meanwhile. When the server is still the slot's own run, it is taken out, reaped
// and its end shown; a server stopped or replaced in between belongs to whoever took it.
void watch_server(ViiperManager& manager, pid_t pid, uint64_t run)
{
    (void)spawn_detached("trv-viiper-wait", ThreadRequired::No, [weak = manager.weak_from_this(), pid, run] {
        siginfo_t info {};
        int waited;
        // A signal can interrupt waitid, so EINTR repeats the wait. Any other failure, such as the
        // child having been reaped by a stop, ends the thread without a report.
        do
            waited = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
        while (waited != 0 && errno == EINTR);
        auto manager = weak.lock();
        if (waited != 0 || !manager)
            return;
        std::optional<ChildProcess> child;
        {
            // The pid alone does not tell whether the slot still holds this server; the run number
            // does. If run 3 ends after run 4 was put in the slot, the numbers differ and run 4 is
            // left untouched.
            std::lock_guard lock(manager->server.mutex);
            if (manager->server_run == run && manager->server.child) {
                child.swap(manager->server.child);
                manager->started = false;
            }
        }
        if (!child)
            return;
        // The end is shown before the zombie goes: whoever sees the process gone also sees why it ended.
        set_viiper_exit(*manager, ViiperExit { .by_signal = info.si_code != CLD_EXITED, .value = info.si_status });
        // The process has already ended, so this call only collects the zombie and frees its pid.
        child->kill_and_reap();
    });
}

Result<void> spawn_server(ViiperManager& manager, const ViiperCfg& config, const std::filesystem::path& binary)
{
    // Both output streams of the child go to this descriptor, so it has to stay open until spawn
    // has returned.
    Fd log_file = TRY(open_server_log());
    auto child = spawn(SpawnOptions {
        .program = binary.string(),
        .args = { "server", "--api.addr=" + config.api_addr, "--usb.addr=" + config.usb_addr, "--log.level=info" },
        .out = Stdio::Descriptor,
        .err = Stdio::Descriptor,
        .descriptor = log_file.get(),
    });
    if (!child.ok()) {
        // The helper names the program first; this text names it once, after "запуск".
        std::string_view reason = child.error();
        // With the binary /opt/viiper, an error "/opt/viiper: no access" is cut to "no access"
        // before the path is put in front again. An error without that prefix stays whole.
        if (std::string prefix = binary.string() + ": "; reason.starts_with(prefix))
            reason.remove_prefix(prefix.size());
        return make_error("запуск " + binary.string() + ": " + std::string(reason));
    }
    log_viiper(manager, "info", "VIIPER запущен: " + binary.string() + " server");
    pid_t pid = child->pid();
    uint64_t run = 0;
    std::optional<ChildProcess> earlier;
    {
        // The new child and its run number change under one lock, so the watcher never sees one
        // without the other. An earlier child is only swapped out here and is ended after the lock
        // is released, which keeps other users of the slot from waiting on the kill.
        std::lock_guard lock(manager.server.mutex);
        earlier.swap(manager.server.child);
        manager.server.child.emplace(std::move(*child));
        run = ++manager.server_run;
    }
    if (earlier)
        earlier->kill_and_reap();
    // Set before the watcher exists: a server that ends at once has its flag cleared by the
    // watcher, and a later assignment here would turn it back to true.
    manager.started = true;
    watch_server(manager, pid, run);
    return {};
}

// Polls until the server answers or the time runs out. On failure the spawned child stays in its
// slot, so a slow server can still be found by the probe of a later start, and stop_viiper can
// still end it.
Result<void> wait_until_ready(ViiperManager& manager, const ViiperCfg& config)
{
    auto deadline = Clock::now() + k_ready_limit;
    std::string last_failure;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left <= 0ms)
            break;
        // The probe gets no more than the time left, so a server that accepts but never replies
        // cannot stretch the wait past the deadline.
        auto version = viiper_probe(config, manager.key_setup, std::min<std::chrono::milliseconds>(left, viiper::k_request_limit));
        if (version.ok()) {
            clear_viiper_error(manager);
            log_viiper(manager, "info", "VIIPER готов, версия " + log_text(*version));
            return {};
        }
        last_failure = version.error();
        // The pause is cut to the time left: with 100 ms to go it sleeps 100 ms, not 250. The
        // inner max keeps a passed deadline from giving a negative pause.
        std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(k_ready_poll,
            std::max(0ms, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()))));
    }
    std::string failure = "VIIPER не ответил за 8 секунд: " + last_failure;
    // The log is appended to across runs, so these lines can include some from an earlier server
    // when the new one wrote little.
    auto tail = last_log_lines(data_dir() / "viiper.log", k_log_tail_lines);
    if (!trim(tail).empty())
        failure += "\n" + tail;
    set_viiper_error(manager, failure);
    return make_error(failure);
}

// The caller must hold the lifecycle mutex, otherwise two starts could both find the port closed
// and spawn two servers.
Result<void> start_locked(ViiperManager& manager, const ViiperCfg& config)
{
    // A server that answers with our key is used as it is: the child slot stays unchanged, so
    // stop_viiper will not end a server the daemon did not spawn.
    if (viiper_probe(config, manager.key_setup).ok()) {
        clear_viiper_error(manager);
        log_viiper(manager, "info", "VIIPER уже запущен на " + config.api_addr);
        return {};
    }
    // A server that listens but refuses us (401) needs the password, installed here or not.
    if (viiper_port_open(config)) {
        auto failure = busy_port_failure(manager, config);
        set_viiper_error(manager, failure);
        return make_error(failure);
    }
    auto binary = find_viiper_binary(config.bin);
    if (!binary)
        return make_error("VIIPER не установлен: установите его в разделе «VIIPER»");
    // The key file has to be ready before the spawn, because the server reads its key once, at
    // start.
    TRY_VOID(prepare_key_file(manager, config));
    TRY_VOID(spawn_server(manager, config, *binary));
    return wait_until_ready(manager, config);
}

}  // namespace

std::optional<std::filesystem::path> find_viiper_binary(const std::string& configured_bin)
{
    // A configured path that is blank or names no regular file is not an error: the search goes on
    // with PATH and then the downloaded copy.
    if (!trim(configured_bin).empty() && names_regular_file(configured_bin))
        return std::filesystem::path(configured_bin);
    if (auto found = which("viiper"))
        return std::filesystem::path(*found);
    auto downloaded = data_dir() / "bin" / "viiper";
    if (names_regular_file(downloaded))
        return downloaded;
    return std::nullopt;
}

Result<viiper::ViiperClient> parse_viiper_addr(const ViiperCfg& config, const KeyFileSetup& keys)
{
    auto address = viiper::parse_socket_address(config.api_addr);
    if (!address.ok())
        return make_error("неверный адрес VIIPER API: " + config.api_addr);
    viiper::ViiperClient client { .addr = *address };
    // Without any key the client's key field is left unset, and the request goes out without one.
    if (auto key = viiper_key(config.password, keys); !key.empty())
        client.key = std::move(key);
    return client;
}

bool is_local_viiper_address(std::string_view address)
{
    auto parsed = viiper::parse_socket_address(address);
    if (!parsed.ok())
        return false;
    const auto* socket_address = reinterpret_cast<const sockaddr*>(&parsed->storage);
    if (socket_address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&parsed->storage);
        return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
    }
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&parsed->storage);
    return socket_address->sa_family == AF_INET6 && IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr);
}

std::string nonlocal_viiper_address_text(Language lang, std::string_view key, std::string_view address)
{
    return std::string(key) + " «" + ellipsize(address, 200) + "»: "
        + tr(lang, "VIIPER слушает только адреса этого компьютера: 127.x.x.x:порт или [::1]:порт",
            "VIIPER listens on this computer's addresses only: 127.x.x.x:port or [::1]:port");
}

bool viiper_port_open(const ViiperCfg& config)
{
    auto address = viiper::parse_socket_address(config.api_addr);
    // An address that cannot be parsed counts as closed, so the caller sees no difference between
    // it and a port nobody listens on.
    return address.ok() && viiper::can_connect(*address, k_port_test_limit);
}

Result<std::string> viiper_probe(const ViiperCfg& config, const KeyFileSetup& keys, std::chrono::milliseconds limit)
{
    auto client = TRY(parse_viiper_addr(config, keys));
    client.request_limit = limit;
    auto pong = TRY(viiper::ping(client));
    return std::move(pong.version);
}

KeyFileOwner viiper_key_file_owner(ViiperManager& manager, const ViiperCfg& config)
{
    {
        std::lock_guard lock(manager.server.mutex);
        if (manager.server.child)
            return KeyFileOwner::Daemon;
    }
    // The empty password makes viiper_key look at the key files alone; a configured password would
    // otherwise pass for a key on disk. This check comes first because it can spare the connection
    // attempt.
    if (viiper_key("", manager.key_setup).empty() || !viiper_port_open(config))
        return KeyFileOwner::Daemon;
    return KeyFileOwner::OtherViiper;
}

Result<void> check_other_viiper_takes(ViiperManager& manager, const DaemonConfig& config, std::string_view password)
{
    // The probe runs on a copy, so the configuration keeps its old password whatever the answer.
    // An empty password makes viiper_key fall back to the key file, so the server is then tried
    // with the key stored there.
    ViiperCfg trial = config.viiper;
    trial.password = trim_copy(password);
    if (viiper_probe(trial, manager.key_setup).ok())
        return {};
    Language lang = parse_language(config.lang);
    return make_error(tr(lang, "VIIPER на ", "VIIPER on ") + config.viiper.api_addr
        + tr(lang, " запущен не демоном и не принял этот пароль; его ключ в ",
            " was not started by the daemon and did not accept this password; its key in ")
        + viiper_key_path(manager.key_setup).string()
        + tr(lang, " не тронут. Чтобы сменить ключ, перезапустите тот VIIPER с новым ключом, затем введите его здесь.",
            " is left as it is. To change the key, restart that VIIPER with the new key, then enter it here."));
}

Result<void> start_viiper(ViiperManager& manager, const DaemonConfig& config)
{
    // Held through the whole wait for readiness, so a stop requested during a start takes its turn
    // only after that start has succeeded or failed.
    std::lock_guard turn(manager.lifecycle_mutex);
    auto started = start_locked(manager, config.viiper);
    manager.facts.refresh();
    return started;
}

void stop_viiper(ViiperManager& manager)
{
    std::lock_guard turn(manager.lifecycle_mutex);
    // The pads are stopped while the server is still running, before the process they depend on is
    // ended.
    stop_pads(manager);
    std::optional<ChildProcess> child;
    {
        std::lock_guard lock(manager.server.mutex);
        // Emptying the slot before the kill tells the watcher that this end was intended: it finds
        // no child and records no exit. The kill itself happens outside the server mutex.
        child.swap(manager.server.child);
    }
    if (child) {
        log_viiper(manager, "info", "Останавливаю VIIPER");
        child->kill_and_reap();
    }
    manager.started = false;
    manager.facts.refresh();
}

namespace {

void keep_viiper_local(SharedState& state)
{
    auto viiper = config_snapshot(*state.config).viiper;
    // With both addresses on loopback, the usual case, the function ends here and the settings
    // file is not written.
    if (is_local_viiper_address(viiper.api_addr) && is_local_viiper_address(viiper.usb_addr))
        return;
    std::vector<std::string> lines;
    auto to_local = [&](DaemonConfig& config) {
        // The list is filled inside the change itself, from the addresses being replaced; clearing
        // it first keeps the lines from doubling should the function be applied again.
        lines.clear();
        Language lang = parse_language(config.lang);
        const ViiperCfg defaults;
        for (auto [key, address, fallback] : { std::tuple { "api_addr", &config.viiper.api_addr, &defaults.api_addr },
                 std::tuple { "usb_addr", &config.viiper.usb_addr, &defaults.usb_addr } }) {
            if (is_local_viiper_address(*address))
                continue;
            lines.push_back(nonlocal_viiper_address_text(lang, key, *address) + " → " + *fallback);
            *address = *fallback;
        }
    };
    // The running configuration keeps the default even when the file cannot be written.
    auto saved = change_config_and_save(*state.config, to_local, FailedSave::KeepChange);
    for (const auto& line : lines)
        log_viiper(*state.viiper, "warn", line);
    if (!saved.ok())
        log_viiper(*state.viiper, "warn", "VIIPER: " + saved.error());
}

}  // namespace

void start_viiper_services(SharedState& state)
{
    // Comes before the snapshot, so the key check and the automatic start below work with the
    // corrected addresses.
    keep_viiper_local(state);
    auto config = config_snapshot(*state.config);
    if (!trim(config.viiper.password).empty()) {
        if (viiper_key_file_owner(*state.viiper, config.viiper) == KeyFileOwner::OtherViiper)
            log_viiper(*state.viiper, "info", "VIIPER на " + config.viiper.api_addr + " запущен не демоном: его файл ключа оставлен как есть");
        else
            (void)save_viiper_key_file(config.viiper.password, state.viiper->key_setup);
    }
    if (!config.viiper.enabled || !config.viiper.auto_start)
        return;
    // The thread holds its own copy of the configuration: settings changed during the delay do not
    // affect this start.
    spawn_detached("trv-viiper-auto", ThreadRequired::No, [config, manager = state.viiper] {
        std::this_thread::sleep_for(k_autostart_delay);
        if (auto started = start_viiper(*manager, config); !started.ok())
            log_viiper(*manager, "warn", "VIIPER автозапуск: " + log_text(started.error()));
    });
}

std::string last_log_lines(const std::filesystem::path& path, size_t count)
{
    std::string text = without_escape_sequences(read_file_end(path, k_log_tail_bytes));
    auto lines = split_lines(text);
    size_t first = lines.size() > count ? lines.size() - count : 0;
    std::string tail;
    for (size_t i = first; i < lines.size(); ++i) {
        if (i > first)
            tail += '\n';
        tail += lines[i];
    }
    return tail;
}

}  // namespace trv
