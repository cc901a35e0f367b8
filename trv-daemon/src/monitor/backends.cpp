/*
 * Gets an output ready for the extra monitor and finds out where it lies. The backend step creates
 * or picks the output and writes its name and geometry into the shared SetupRequest; the layout
 * step then works from what was written there. Hyprland and VKMS find their output by comparing
 * the names listed at the start with a fresh probe, while niri and krfb use a fixed name.
 * Compositors need a moment after a change, so the steps sleep before they probe again. No lock is
 * held during a sleep or a tool run.
 */
#include "monitor/backends.hpp"

#include "monitor/layout.hpp"
#include "trv/process.hpp"
#include "trv/text.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

namespace trv {

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds k_tool_deadline { 10'000 };
// Each pass sleeps 300 ms before it probes, so the wait for a VKMS output is 24 x 300 ms = 7.2 s
// plus the time of the probes.
constexpr int k_vkms_passes = 24;

Result<std::string> run_tool(const std::string& program, std::vector<std::string> args)
{
    return run_capture(RunOptions { .program = program, .args = std::move(args), .deadline = k_tool_deadline });
}

std::vector<OutputInfo> refresh(MonitorPart& monitor)
{
    refresh_screen_environment(monitor);
    return monitor_outputs(monitor);
}

bool listed_in(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::vector<std::string> names_of(const std::vector<OutputInfo>& outputs)
{
    std::vector<std::string> names;
    for (const auto& o : outputs)
        names.push_back(o.name);
    return names;
}

// A name read back from a tool reaches commands and files like a requested one: it passes the same check.
Result<std::string> checked_name(std::string name)
{
    if (!valid_output_name(name))
        return make_error(invalid_output_name_text(name));
    return name;
}

// The request belongs to the calling thread and is written without a lock; the monitor's state is
// shared with other threads, so only that write takes the mutex.
void record_created(MonitorPart& monitor, SetupRequest& request, const std::string& name)
{
    request.created_output = name;
    std::lock_guard lock(monitor.state_mutex);
    monitor.state.created_output = name;
}

// The result of the create command is dropped: the list of outputs probed afterwards decides
// whether this step worked.
Result<void> hyprland_step(MonitorPart& monitor, SetupRequest& request)
{
    auto before = names_of(request.outputs);
    if (!which("hyprctl"))
        return make_error("hyprctl не найден: Hyprland не запущен или пакет не установлен");
    (void)run_tool("hyprctl", { "output", "create", "headless" });
    std::this_thread::sleep_for(800ms);
    auto outputs = refresh(monitor);
    // Three choices in falling order. With no outputs known at the start nothing can be compared,
    // so the first one is taken. Otherwise the first name missing from the old list wins: DP-1
    // before, DP-1 and HEADLESS-2 now, gives HEADLESS-2. Last comes a name containing "headless"
    // in either case, which finds an output that was already there at the start.
    std::optional<std::string> pick;
    if (!outputs.empty() && before.empty())
        pick = outputs.front().name;
    for (const auto& o : outputs) {
        if (!pick && !listed_in(before, o.name))
            pick = o.name;
    }
    for (const auto& o : outputs) {
        if (!pick && ascii_lower(o.name).find("headless") != std::string::npos)
            pick = o.name;
    }
    if (!pick)
        return make_error("Hyprland не создал headless-выход. Проверьте `hyprctl output create headless`");
    request.output = TRY(checked_name(*pick));
    std::this_thread::sleep_for(700ms);
    record_created(monitor, request, request.output);
    // Probed again after the second sleep, because the list read above may show the output before
    // its mode and position have settled.
    request.source = output_geometry(refresh(monitor), request.output);
    return {};
}

Result<void> niri_step(MonitorPart& monitor, SetupRequest& request)
{
    if (request.compositor != "niri")
        return make_error("Виртуальный выход niri доступен только в сессии niri или biri");
    if (!niri_supports_virtual_outputs())
        return make_error("Запущенный niri не умеет создавать виртуальные выходы. Установите biri (`paru -S biri-altinstall-git`) и "
                          "войдите в сессию biri: он рисует выход тем же GPU и не зависит от VKMS.");
    (void)run_tool("niri", { "msg", "remove-virtual-output", "trv-deck" });
    // The removal above frees the name if an earlier start left its output behind; finding none is
    // normal, so that result is ignored. The refresh rate is raised to at least 30: 15 fps asks
    // for 30, 60 fps stays 60.
    auto created = run_tool("niri", { "msg", "create-virtual-output", "--name", "trv-deck", "--width", std::to_string(request.width),
        "--height", std::to_string(request.height), "--refresh-rate", std::to_string(std::max<uint32_t>(request.fps, 30)) });
    if (!created.ok())
        return make_error("niri не создал виртуальный выход: " + created.error());
    request.output = "trv-deck";
    record_created(monitor, request, "trv-deck");
    std::this_thread::sleep_for(500ms);
    request.source = output_geometry(refresh(monitor), "trv-deck");
    return {};
}

std::optional<std::string> pick_vkms_output(const std::vector<std::string>& before, const std::vector<OutputInfo>& outputs)
{
    // When the starting list is empty every output counts as new, so the eDP test in the first
    // loop is what keeps a laptop's own panel from being chosen.
    auto is_new = [&](const OutputInfo& o) { return before.empty() || !listed_in(before, o.name); };
    for (const auto& o : outputs) {
        if (is_new(o) && !o.name.starts_with("eDP"))
            return o.name;
    }
    // Does not ask whether the output is new. If vkms was loaded before this start, its output is
    // already in the old list and only the virtual flag finds it.
    for (const auto& o : outputs) {
        if (o.virtual_output)
            return o.name;
    }
    // Only a new output whose name starts with eDP can still be found here, since the first loop
    // has returned for any other new one.
    for (const auto& o : outputs) {
        if (is_new(o))
            return o.name;
    }
    return std::nullopt;
}

// Unlike the Hyprland and niri steps, this one records no created output.
Result<void> vkms_step(MonitorPart& monitor, SetupRequest& request)
{
    auto before = names_of(request.outputs);
    TRY_VOID(load_vkms(request.sudo_password));
    std::optional<std::string> pick;
    for (int pass = 0; pass < k_vkms_passes && !pick; ++pass) {
        std::this_thread::sleep_for(300ms);
        pick = pick_vkms_output(before, refresh(monitor));
    }
    if (!pick) {
        std::string hint;
        {
            // The hint is copied under the lock and the message built after it is released.
            std::lock_guard lock(monitor.state_mutex);
            hint = monitor.state.config_hint;
        }
        return make_error("VKMS загружен, но новый выход не появился. Проверьте, что модуль виден системе (`ls /sys/class/drm`), "
                          "и подсказку по конфигу:\n" + hint);
    }
    request.output = TRY(checked_name(*pick));
    std::this_thread::sleep_for(700ms);
    request.source = output_geometry(refresh(monitor), request.output);
    return {};
}

Result<void> krfb_step(MonitorPart& monitor, SetupRequest& request)
{
    if (!which("krfb-virtualmonitor"))
        return make_error("krfb-virtualmonitor не найден. Установите krfb (KDE) и повторите.");
    auto child = spawn(SpawnOptions { .program = "krfb-virtualmonitor",
        .args = { "--resolution", std::to_string(request.width) + "x" + std::to_string(request.height), "--name", "Torvaline" } });
    if (!child.ok())
        return child.take_error();
    // The process being replaced is moved out under the lock but killed after it, so that waiting
    // for its end does not block others who need the slot. ffmpeg capture keeps its process in the
    // same slot.
    std::optional<ChildProcess> previous;
    {
        std::lock_guard lock(monitor.capture_child->mutex);
        previous = std::exchange(monitor.capture_child->child, std::move(child).value());
    }
    if (previous)
        previous->kill_and_reap();
    request.rfb = true;
    // A label rather than a name found by probing. The geometry is likewise not read back: it is
    // the requested size at the origin.
    request.output = "krfb";
    request.source = OutputGeometry { 0, 0, request.width, request.height };
    return {};
}

Result<void> backend_step(MonitorPart& monitor, SetupRequest& request)
{
    // Hyprland and krfb create something only when extending; when mirroring they succeed and
    // leave the request as it was. niri and VKMS do their step in both modes.
    switch (request.backend) {
    case MonitorBackend::Hyprland: return request.mode == MonitorMode::Extend ? hyprland_step(monitor, request) : Result<void> {};
    case MonitorBackend::NiriVirtual: return niri_step(monitor, request);
    case MonitorBackend::Vkms: return vkms_step(monitor, request);
    case MonitorBackend::Krfb: return request.mode == MonitorMode::Extend ? krfb_step(monitor, request) : Result<void> {};
    case MonitorBackend::Vdd: return make_error("Virtual Display Driver доступен только на Windows");
    case MonitorBackend::Auto:
    case MonitorBackend::Mirror:
    case MonitorBackend::X11:
    case MonitorBackend::Gdigrab: break;
    }
    return {};
}

}  // namespace

Result<void> setup_extra_output(MonitorPart& monitor, SetupRequest& request)
{
    if (request.backend == MonitorBackend::Hyprland && request.mode == MonitorMode::Mirror)
        return {};
    TRY_VOID(backend_step(monitor, request));
    // Built only after the backend step, which fills in the output, created_output and rfb copied
    // here.
    LayoutRequest layout { .compositor = request.compositor, .mode = request.mode, .backend = request.backend,
        .output = request.output, .created_output = request.created_output, .width = request.width, .height = request.height,
        .fps = request.fps, .position = request.position, .rfb = request.rfb };
    auto placed = TRY(apply_output_layout(monitor, layout));
    // A geometry returned by the layout step replaces the one the backend read, which dates from
    // before the output was placed. Without one the backend's value stays.
    if (placed)
        request.source = *placed;
    return {};
}

}  // namespace trv
