#include "run.hpp"

#include "gui/window.hpp"
#include "server/api_server.hpp"
#include "server/http_server.hpp"
#include "state.hpp"
#include "autostart/autostart.hpp"
#include "tray/tray.hpp"
#include "trv/threads.hpp"
#include "trv/i18n.hpp"
#include "trv/paths.hpp"
#include "trv/version.hpp"
#include "trv/wake.hpp"

#include <csignal>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <iostream>
#include <unistd.h>

namespace trv {

namespace {

using namespace std::chrono_literals;

// The daemon's one stop (SharedState::stop) and the command watcher's wake-up, reachable from the signal
// handler: storing to a lock-free atomic and writing to an eventfd is all a handler may do.
std::atomic<StopSignal*> g_stop { nullptr };
std::atomic<const CommandMarkerWatch*> g_stop_wake { nullptr };

extern "C" void on_signal(int)
{
    if (auto* stop = g_stop.load())
        stop->request();
    if (auto* watch = g_stop_wake.load())
        watch->wake();
}

// One write per line, as the event log echoes its entries: other threads are logging by now, and a line
// written in pieces could be split by one of theirs.
void write_error_line(const std::string& text)
{
    std::string line = text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

constexpr const char* k_background_notice = "torvaline работает в фоне; остановить: trv-daemon --quit";
constexpr auto k_headless_marker_interval = 400ms;
constexpr auto k_window_marker_interval = 250ms;

// The one command watcher: takes the quit marker (and, when there is a window to show, the show
// marker) until the daemon stops, then asks the stop and wakes the HTTP listener. It looks again as soon
// as a file is written into the configuration folder or a stop signal arrives; only when the folder cannot
// be watched does it also look every `interval`. The services are shut down by the main thread alone, on
// its way out, so that nothing is still stopping them while the process ends.
void watch_command_markers(SharedState& state, CommandMarkerWatch& watch, std::chrono::milliseconds interval,
    const std::function<void()>& on_show)
{
    while (!state.stop->requested()) {
        if (take_command_marker("quit"))
            break;
        if (on_show && take_command_marker("show"))
            on_show();
        watch.wait(watch.watches_folder() ? std::nullopt : std::optional(interval));
    }
    state.stop->request();
    wake_http_listeners();
}

std::shared_ptr<WindowContext> window_context(WindowControl& control)
{
    std::lock_guard lock(control.mutex);
    return control.context;
}

void show_window(WindowControl& control)
{
    auto context = window_context(control);
    if (!control.open.load()) {
        control.show_requested.store(true);
        control.show_wake.notify();
    } else if (context) {
        context->show_and_focus();
    }
}

void print_banner(const DaemonConfig& config)
{
    std::cout << "torvaline " << k_version << " · " << host_name() << " · " << k_platform << "\n";
    for (auto& url : api_urls(config.api_port))
        std::cout << "  api   " << url << "\n";
    std::cout << "  input udp :" << config.input_port << "\n";
    std::cout << "  config " << config_path().string() << "\n";
    std::cout.flush();
}

int run_headless(std::shared_ptr<SharedState> state, std::shared_ptr<CommandMarkerWatch> watch)
{
    spawn_detached("trv-daemon-watch", ThreadRequired::Yes,
        [state, watch] { watch_command_markers(*state, *watch, k_headless_marker_interval, nullptr); });
    std::cout << k_background_notice << "\n" << std::flush;
    auto result = http_server_run(state);
    if (!result.ok()) {
        write_error_line("http сервер не запустился: " + result.error());
        shutdown_services(*state);
        std::exit(1);
    }
    shutdown_services(*state);
    return 0;
}

// Window mode after the window could not start: the server thread and the watcher stay in charge.
void wait_for_quit(const SharedState& state)
{
    while (wait_or_stop(*state.stop, {}) != Woken::Stopped) { }
}

// Window mode while no window is open: sleeps until a show request or the stop.
void wait_for_show_or_quit(const SharedState& state, WindowControl& control)
{
    pollfd shown { control.show_wake.fd(), POLLIN, 0 };
    if (wait_or_stop(*state.stop, { &shown, 1 }) == Woken::Ready)
        control.show_wake.clear();
}

void run_window_mode(std::shared_ptr<SharedState> state, std::shared_ptr<CommandMarkerWatch> watch, const DaemonConfig& config,
    bool hidden)
{
    spawn_detached("trv-http", ThreadRequired::Yes, [state] { http_server_thread(state); });
    auto window_marker = window_marker_path();
    (void)send_command_marker("window");
    auto control = std::make_shared<WindowControl>();
    spawn_detached("trv-daemon-watch", ThreadRequired::Yes, [state, watch, control] {
        watch_command_markers(*state, *watch, k_window_marker_interval, [&control] { show_window(*control); });
        if (auto context = window_context(*control))
            context->close();
    });

    bool open_now = !hidden;
    if (hidden) {
        Language language = parse_language(config.lang);
        log_info(*state->log,
            tr(language, "демон запущен в фоне: окно откроется из трея, по --show или при повторном запуске",
                "daemon started in the background: the window opens from the tray, with --show or on a second launch"));
    }
    while (true) {
        if (open_now) {
            auto result = run_window(state, control);
            control->open.store(false);
            {
                std::lock_guard lock(control->mutex);
                control->context.reset();
            }
            if (!result.ok()) {
                ::unlink(window_marker.c_str());
                write_error_line("gui: " + result.error());
                std::cout << k_background_notice << "\n" << std::flush;
                wait_for_quit(*state);
                break;
            }
        }
        if (state->quit->load())
            break;
        if (!control->show_requested.load())
            wait_for_show_or_quit(*state, *control);
        open_now = control->show_requested.exchange(false) && !state->quit->load();
    }
    ::unlink(window_marker.c_str());
    shutdown_services(*state);
}

}  // namespace

int run_daemon(const RunOptionsCli& options, InstanceLock lock)
{
    ::unlink(window_marker_path().c_str());
    auto state = load_state();
    auto config = config_snapshot(*state->config);
    apply_autostart(config.autostart, *state->log);
    std::shared_ptr<StopSignal> tray_stop;
    if (config.tray)
        tray_stop = start_tray(state);

    bool window_mode = !options.headless && (std::getenv("WAYLAND_DISPLAY") || std::getenv("DISPLAY"));
    print_banner(config);

    auto stop = state->stop;
    // Shared with the watcher thread, which may outlive this function: the handler's pointer is cleared
    // below while this reference still holds it.
    auto watch = std::make_shared<CommandMarkerWatch>();
    g_stop.store(stop.get());
    g_stop_wake.store(watch.get());
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);

    int status = 0;
    if (window_mode)
        run_window_mode(state, watch, config, options.hidden);
    else
        status = run_headless(state, watch);
    stop_tray(tray_stop);
    state.reset();
    lock.release();
    g_stop.store(nullptr);
    g_stop_wake.store(nullptr);
    return status;
}

}  // namespace trv
