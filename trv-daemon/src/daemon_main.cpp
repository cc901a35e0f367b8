#include "daemon_main.hpp"

#include "addons/install_route.hpp"
#include "instance.hpp"
#include "run.hpp"
#include "server/freed_memory.hpp"
#include "trv/config.hpp"
#include "trv/files.hpp"
#include "trv/ids.hpp"
#include "trv/paths.hpp"
#include "trv/version.hpp"
#include "update/lib/update.hpp"
#include "update_cli.hpp"

#include <CLI/CLI.hpp>
#include <charconv>
#include <csignal>
#include <iostream>
#include <openssl/crypto.h>
#include <sys/resource.h>

namespace trv {

namespace {

struct Cli {
    bool headless = false;
    bool hidden = false;
    std::optional<uint16_t> port;
    bool reset_password = false;
    bool print_config = false;
    bool check_updates = false;
    bool download_update = false;
    bool show = false;
    bool quit = false;
    bool restart = false;
};

// The release host named in the help texts: the built-in source's address without its scheme.
std::string release_host()
{
    std::string base = default_release_source().base;
    size_t scheme = base.find("://");
    return scheme == std::string::npos ? base : base.substr(scheme + 3);
}

// Plain decimal digits only: the parser alone would also take "0x10" or "+5".
std::optional<uint16_t> parse_port(const std::string& text)
{
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    unsigned value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    if (value > 65535)
        return std::nullopt;
    return static_cast<uint16_t>(value);
}

// Parses the command line; returns the exit status when the process should end here.
std::optional<int> parse_cli(int argc, char** argv, Cli& cli)
{
    CLI::App app("torvaline daemon for the computer", std::string(k_program_name));
    app.set_version_flag("-V,--version", std::string(k_program_name) + " " + std::string(k_version));
    std::string port_text;
    app.add_flag("--headless", cli.headless, "run without a window (server only)");
    app.add_flag("--hidden", cli.hidden, "start with the window hidden, as at login");
    auto* port = app.add_option("--port", port_text, "override the api port (also moves the udp input port)")
                     ->type_name("PORT");
    app.add_flag("--reset-password", cli.reset_password, "forget the pairing password and start setup again");
    app.add_flag("--print-config", cli.print_config, "print the config path and addresses, then exit");
    app.add_flag("--check-updates", cli.check_updates, "ask " + release_host() + " for the newest release, then exit");
    app.add_flag("--download-update", cli.download_update,
        "download the newest daemon build from " + release_host() + ", then exit");
    app.add_flag("--show", cli.show, "bring back the window of a running daemon, then exit");
    app.add_flag("--quit", cli.quit, "stop a running daemon, then exit");
    app.add_flag("--restart", cli.restart,
        "wait for a daemon that is shutting down to let go, then take its place (the restart button in the window "
        "uses this)");
    try {
        app.parse(argc, argv);
        if (port->count() > 0) {
            cli.port = parse_port(port_text);
            if (!cli.port)
                throw CLI::ValidationError("--port", "invalid value '" + port_text + "': expected a number from 0 to 65535");
        }
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForVersion& version) {
        return app.exit(version);
    } catch (const CLI::ParseError& error) {
        app.exit(error);
        return 2;
    }
    return std::nullopt;
}

void print_config_summary(const DaemonConfig& config)
{
    std::cout << "config: " << config_path().string() << "\n";
    std::cout << "api:    ";
    auto urls = api_urls(config.api_port);
    for (size_t i = 0; i < urls.size(); ++i)
        std::cout << (i ? "  " : "") << urls[i];
    std::cout << "\n";
    std::cout << "input:  udp :" << config.input_port << "\n";
    std::cout << "viiper: " << config.viiper.api_addr << "\n";
    std::cout << "setup:  " << (config.setup_done ? "true" : "false") << "\n";
}

// Every connection, request thread and child pipe holds descriptors; the usual soft limit of 1024 is
// below what the listener's connection cap and the daemon's own files need together.
void raise_descriptor_limit()
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// --port and --reset-password change the file, and a running daemon would write its own copy back at its
// next save. So they wait for the lock with --restart (when the process goes on to run), and are refused
// while another daemon holds it otherwise. Returns the exit status when the process ends here.
std::optional<int> settle_lock_for_changes(const Cli& cli, std::optional<InstanceLock>& lock)
{
    if (!cli.port && !cli.reset_password)
        return std::nullopt;
    bool runs_on = !cli.check_updates && !cli.download_update && !cli.print_config;
    if (cli.restart && runs_on) {
        auto outcome = acquire_instance_lock(Restart::Yes);
        if (!outcome.lock)
            return outcome.exit_status;
        lock = std::move(outcome.lock);
        return std::nullopt;
    }
    if (auto pid = running_daemon_pid()) {
        std::cerr << "trv-daemon уже работает (pid " << *pid
                  << "); --port и --reset-password действуют только при остановленном демоне, ничего не изменено. "
                     "остановить: trv-daemon --quit\n";
        return 1;
    }
    return std::nullopt;
}

}  // namespace

int daemon_main(int argc, char** argv)
{
    auto process_start = std::chrono::system_clock::now();
    std::signal(SIGPIPE, SIG_IGN);
    raise_descriptor_limit();
    limit_malloc_arenas();
    // Background probes (VIIPER's keyed ping) may still be using OpenSSL when the process exits; its exit
    // handler would free the library's tables under them. The system takes the memory back anyway.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);

    Cli cli;
    if (auto status = parse_cli(argc, argv, cli))
        return *status;

    ensure_private_dir(config_dir());
    if (cli.show || cli.quit) {
        (void)send_command_marker(cli.show ? "show" : "quit");
        std::cout << (cli.show ? "окно демона открывается снова" : "демон останавливается") << "\n";
        return 0;
    }

    std::optional<InstanceLock> lock;
    if (auto status = settle_lock_for_changes(cli, lock))
        return *status;
    DaemonConfig config = load_config();
    if (cli.port) {
        config.api_port = *cli.port;
        config.input_port = *cli.port == 65535 ? 65535 : static_cast<uint16_t>(*cli.port + 1);
        // The run reads the ports back from the file, so a port that was not saved does not take effect.
        if (auto saved = save_config(config); !saved.ok())
            std::cerr << "порт не сохранён: не удалось сохранить " << config_path().string() << ": " << saved.error() << "\n";
    }
    if (cli.reset_password) {
        config.api_password_hash.clear();
        config.api_token = random_hex(24);
        config.setup_done = false;
        if (auto saved = save_config(config); !saved.ok()) {
            std::cerr << "пароль не сброшен: не удалось сохранить " << config_path().string() << ": " << saved.error()
                      << "\n";
            return 1;
        }
        std::cout << "пароль сброшен; при следующем запуске откроется настройка\n";
    }
    if (cli.check_updates || cli.download_update)
        return run_update_command(config.update_remote, cli.download_update, std::cout, std::cerr);
    if (cli.print_config) {
        print_config_summary(config);
        return 0;
    }

    if (!lock) {
        auto outcome = acquire_instance_lock(cli.restart ? Restart::Yes : Restart::No);
        if (!outcome.lock)
            return outcome.exit_status;
        lock = std::move(outcome.lock);
    }
    drop_stale_quit_marker(process_start);
    remove_stale_temp_files(config_path());
    recover_addon_installs();
    return run_daemon(RunOptionsCli { .headless = cli.headless, .hidden = cli.hidden }, std::move(*lock));
}

}  // namespace trv
