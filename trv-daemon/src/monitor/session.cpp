/*
 * Carries a start request from JSON to a running capture thread. The request is parsed field by
 * field, clamped, and matched to a backend, an output and a capture tool by what the system
 * offers; then the output is prepared, the state recorded and the thread started. If an extra
 * screen cannot be prepared, the start goes on as a mirror of the main screen. The control mutex
 * is held from stopping the old session to the end, while the state, stop and frame mutexes are
 * held just for short copies and writes.
 */
#include "monitor/session.hpp"

#include "monitor/backends.hpp"
#include "monitor/environment.hpp"
#include "monitor/outputs.hpp"
#include "monitor/screen_settings.hpp"
#include "state.hpp"
#include "trv/json_fields.hpp"
#include "trv/paths.hpp"
#include "trv/process.hpp"
#include "trv/text.hpp"

#include <algorithm>
#include <cerrno>
#include <nlohmann/json.hpp>

namespace trv {

namespace {

// Limits the cleanup commands of the mirror fallback, which run while monitor_start holds the
// control mutex.
constexpr std::chrono::milliseconds k_tool_deadline { 10'000 };

// Refuses fractions, even 60.0, as well as strings and values outside 32 bits: 4294967295 passes,
// 4294967296 and -1 do not. On an error `out` keeps its value.
Result<void> read_u32(const nlohmann::json& value, uint32_t& out)
{
    if (!value.is_number_integer())
        return make_error(json_invalid_type(value, "u32"));
    // The library stores integers as signed or unsigned, so each kind is compared in its own type;
    // reading -1 as unsigned first would turn it into a huge number.
    bool fits = value.is_number_unsigned() ? value.get<uint64_t>() <= UINT32_MAX : value.get<int64_t>() >= 0 && value.get<int64_t>() <= UINT32_MAX;
    if (!fits)
        return make_error("invalid value: integer `" + value.dump() + "`, expected u32");
    out = static_cast<uint32_t>(value.get<uint64_t>());
    return {};
}

// Rows that fill a member of the request's settings.
template<typename Enum>
JsonField<MonitorStart> enum_field(std::string_view key, Enum MonitorCfg::*member, Result<Enum> (*read)(const nlohmann::json&))
{
    // The setting is assigned after a successful read, so a refused value leaves the default in
    // place.
    return { key, [member, read](const nlohmann::json& value, MonitorStart& r) -> Result<void> {
                r.settings.*member = TRY(read(value));
                return {};
            } };
}

JsonField<MonitorStart> u32_field(std::string_view key, uint32_t MonitorCfg::*member)
{
    return { key, [member](const nlohmann::json& value, MonitorStart& r) { return read_u32(value, r.settings.*member); } };
}

template<typename T>
JsonField<MonitorStart> setting_field(std::string_view key, T MonitorCfg::*member)
{
    return { key, [member](const nlohmann::json& value, MonitorStart& r) { return read_json_value(value, r.settings.*member); } };
}

// The order is part of the format: a request may also be an array, whose elements are matched to
// these rows by position. Moving a row changes what such a request means; width is the fifth
// element.
const JsonField<MonitorStart> k_start_fields[] = {
    enum_field("mode", &MonitorCfg::mode, read_monitor_mode_value),
    enum_field("backend", &MonitorCfg::backend, read_monitor_backend_value),
    enum_field("position", &MonitorCfg::position, read_monitor_position_value),
    setting_field("output", &MonitorCfg::output),
    u32_field("width", &MonitorCfg::width),
    u32_field("height", &MonitorCfg::height),
    u32_field("fps", &MonitorCfg::fps),
    setting_field("quality", &MonitorCfg::quality),
    json_field("sudo_password", &MonitorStart::sudo_password),
};

const char* backend_text(Language language, MonitorBackend backend)
{
    switch (backend) {
    case MonitorBackend::Auto: return tr(language, "Авто", "Auto");
    case MonitorBackend::NiriVirtual: return tr(language, "niri виртуальный выход", "niri virtual output");
    case MonitorBackend::Vkms: return tr(language, "VKMS (виртуальный DRM)", "VKMS (virtual DRM)");
    case MonitorBackend::Mirror: return tr(language, "Зеркало", "Mirror");
    // data() passes on no length, so backend_label must return text that ends in a zero byte.
    default: return backend_label(backend).data();
    }
}

// The outcome is dropped on purpose: a cleanup command that fails or times out must not keep the
// mirror from starting.
void run_ignored(const std::string& program, std::vector<std::string> args)
{
    (void)run_capture(RunOptions { .program = program, .args = std::move(args), .deadline = k_tool_deadline });
}

// Extend failed: undo what the backend made and show the main screen instead.
void fall_back_to_mirror(MonitorPart& monitor, SetupRequest& setup, const std::string& error)
{
    monitor.log->log("warn", "Экран: " + log_text(error) + " — переключаюсь на зеркало основного экрана");
    // The name is checked again before it becomes a command argument, since it comes from the
    // setup rather than from the validated request.
    if (setup.backend == MonitorBackend::Hyprland && setup.created_output && valid_output_name(*setup.created_output))
        run_ignored("hyprctl", { "output", "remove", *setup.created_output });
    // An output made for this start is removed. If none was made, the chosen output is one that
    // existed already and is switched off instead.
    if (setup.compositor == "niri") {
        if (setup.created_output && valid_output_name(*setup.created_output))
            run_ignored("niri", { "msg", "remove-virtual-output", *setup.created_output });
        else if (!setup.created_output && valid_output_name(setup.output))
            run_ignored("niri", { "msg", "output", setup.output, "off" });
    }
    // These fields are read again by monitor_start: with `rfb` false the capture method is chosen
    // among the screen tools, and the recorded mode shows that a mirror is running.
    setup.mode = MonitorMode::Mirror;
    setup.backend = MonitorBackend::Mirror;
    setup.created_output.reset();
    setup.rfb = false;
    {
        // Clears the state's copy as well, so it no longer names an output that was just given up.
        // The lock ends before the refresh below.
        std::lock_guard lock(monitor.state_mutex);
        monitor.state.created_output.reset();
    }
    // Has to follow the removal: with the old list the main screen could be picked from outputs
    // that no longer exist.
    refresh_screen_environment(monitor);
    auto outputs = monitor_outputs(monitor);
    setup.output = main_screen(outputs);
    setup.source = output_geometry(outputs, setup.output);
}

// The decisions of one start, handed to record_start together. `note` stays empty unless the
// mirror fallback ran.
struct Started {
    SetupRequest setup;
    CaptureMethod method;
    std::string note;
    uint8_t quality;
};

void record_start(MonitorPart& monitor, const Started& started, MonitorPosition position)
{
    const SetupRequest& s = started.setup;
    // The hint may ask niri for its modes: a tool never runs under the lock.
    std::string hint = output_config_hint(s.compositor, s.output, s.width, s.height, s.fps, position, monitor_outputs(monitor));
    // Everything is written under one lock, so a reader cannot see the new mode beside the old
    // size or output.
    std::lock_guard lock(monitor.state_mutex);
    MonitorState& st = monitor.state;
    st.running = true;
    st.mode = s.mode;
    st.backend = s.backend;
    st.position = position;
    st.output = s.output;
    st.width = s.width;
    st.height = s.height;
    st.fps = s.fps;
    st.quality = started.quality;
    st.last_error.clear();
    st.note = started.note;
    st.started_at = now_ms();
    st.source_geometry = SourceGeometry { s.source.x, s.source.y, s.source.width, s.source.height };
    st.created_output = s.created_output;
    st.rfb = s.rfb;
    st.config_hint = std::move(hint);
    st.config_file = monitor_config_path(s.compositor);
}

// Each session gets its own flag object: the old thread's flag stays set even if that thread is
// still finishing. Frame count and picture are cleared so nothing of the last session is shown as
// new. The two mutexes are never held together here.
void reset_frames(MonitorPart& monitor, const std::shared_ptr<std::atomic<bool>>& flag)
{
    {
        std::lock_guard lock(monitor.stop_mutex);
        monitor.stop_flag = flag;
    }
    std::lock_guard lock(monitor.frame_slot->mutex);
    monitor.frame_slot->frames = 0;
    monitor.frame_slot->frame = MonitorFrame {};
}

}  // namespace

// Fields that are left out keep their defaults, so an empty object is a valid request. Sizes and
// rates are checked for type here, not for range; monitor_start clamps them.
Result<MonitorStart> read_monitor_start(const nlohmann::json& value)
{
    MonitorStart request;
    std::span<const JsonField<MonitorStart>> fields = k_start_fields;
    if (value.is_object()) {
        TRY_VOID(read_json_members(value, fields, request));
    } else if (value.is_array()) {
        // A shorter array is accepted; one with more than nine elements has values no field could
        // take.
        if (value.size() > fields.size())
            return make_error("invalid length " + std::to_string(value.size()) + ", expected fewer elements in array");
        TRY_VOID(read_json_elements(value, fields, request));
    } else {
        return make_error(json_invalid_type(value, "struct MonitorStart"));
    }
    return request;
}

MonitorCfg applied_monitor_settings(const MonitorStatus& status)
{
    return MonitorCfg { .mode = status.mode, .backend = status.backend, .position = status.position, .output = status.output,
        .width = status.width, .height = status.height, .fps = status.fps, .quality = status.quality };
}

// An explicit choice wins over everything, even in mirror mode. For Auto, mirror mode comes next
// and then the compositor: extend on niri gives NiriVirtual if it supports virtual outputs,
// otherwise Vkms. An unknown compositor gets Vkms if the module is loaded or available, and Mirror
// if not.
MonitorBackend choose_backend(MonitorBackend requested, MonitorMode mode, const std::string& compositor)
{
    if (requested != MonitorBackend::Auto)
        return requested;
    if (mode == MonitorMode::Mirror)
        return MonitorBackend::Mirror;
    if (compositor == "kde")
        return MonitorBackend::Krfb;
    if (compositor == "x11")
        return MonitorBackend::X11;
    if (compositor == "niri")
        return niri_supports_virtual_outputs() ? MonitorBackend::NiriVirtual : MonitorBackend::Vkms;
    if (compositor == "sway" || compositor == "wayland")
        return MonitorBackend::Vkms;
    if (compositor == "hyprland")
        return MonitorBackend::Hyprland;
    if (compositor == "windows")
        return MonitorBackend::Gdigrab;
    return vkms_loaded() || vkms_available() ? MonitorBackend::Vkms : MonitorBackend::Mirror;
}

std::string main_screen(const std::vector<OutputInfo>& outputs)
{
    using Test = bool (*)(const OutputInfo&);
    // From strictest to loosest; each test goes over the whole list before the next is tried. With
    // a disabled primary A and an enabled B, the first two find nothing and the third returns B.
    // The last accepts anything, so the result is empty just for an empty list.
    const Test tests[] = {
        [](const OutputInfo& o) { return o.enabled && o.primary && !o.virtual_output; },
        [](const OutputInfo& o) { return o.enabled && o.primary; },
        [](const OutputInfo& o) { return o.enabled; },
        [](const OutputInfo& o) { return o.primary; },
        [](const OutputInfo&) { return true; },
    };
    for (Test test : tests) {
        auto found = std::find_if(outputs.begin(), outputs.end(), test);
        if (found != outputs.end())
            return found->name;
    }
    return {};
}

// Extend mode prefers an enabled virtual output. With a physical eDP-1 and a virtual HEADLESS-1,
// both enabled, asking for eDP-1 gives HEADLESS-1 in extend mode and eDP-1 in mirror mode; without
// the virtual one, extend falls back to the main screen.
std::string choose_output(const std::vector<OutputInfo>& outputs, MonitorMode mode, const std::string& requested)
{
    auto first_virtual = [&]() -> std::optional<std::string> {
        auto found = std::find_if(outputs.begin(), outputs.end(), [](const OutputInfo& o) { return o.enabled && o.virtual_output; });
        return found != outputs.end() ? std::optional(found->name) : std::nullopt;
    };
    std::string name = trim_copy(requested);
    if (name.empty())
        name = mode == MonitorMode::Extend ? first_virtual().value_or(main_screen(outputs)) : main_screen(outputs);
    if (mode == MonitorMode::Extend) {
        auto found = std::find_if(outputs.begin(), outputs.end(), [&](const OutputInfo& o) { return o.name == name; });
        // A name that is not listed, or is listed as disabled, is kept: setup_extra_output still
        // gets it.
        if (found != outputs.end() && found->enabled && !found->virtual_output)
            name = first_virtual().value_or(main_screen(outputs));
    }
    return name;
}

// The order is the preference. RFB comes first because its frames arrive over a socket and need no
// tool. X11 and Windows accept nothing but ffmpeg and fail without it; elsewhere the first
// installed tool wins.
Result<CaptureMethod> choose_capture_method(bool rfb, MonitorBackend backend, const std::string& compositor, const std::string& output)
{
    if (rfb)
        return CaptureMethod::Rfb;
    bool ffmpeg = which("ffmpeg").has_value();
    if (backend == MonitorBackend::X11 || compositor == "x11") {
        if (!ffmpeg)
            return make_error("Для X11 нужен ffmpeg. Установите его и повторите.");
        return CaptureMethod::FfmpegX11;
    }
    if (backend == MonitorBackend::Gdigrab || backend == MonitorBackend::Vdd || compositor == "windows") {
        if (!ffmpeg)
            return make_error("Для Windows-трансляции нужен ffmpeg в PATH.");
        return CaptureMethod::FfmpegGdigrab;
    }
    // Grim is passed over when no output is named, even if it is installed.
    if (!output.empty() && which("grim"))
        return CaptureMethod::Grim;
    if (which("spectacle"))
        return CaptureMethod::Spectacle;
    if (which("gnome-screenshot"))
        return CaptureMethod::GnomeScreenshot;
    if (ffmpeg)
        return CaptureMethod::FfmpegX11;
    return make_error("Не найден инструмент захвата: установите grim (Wayland) или ffmpeg.");
}

Result<MonitorStatus> monitor_start(const std::shared_ptr<MonitorPart>& monitor, const MonitorStart& request, const StartOptions& options)
{
    const MonitorCfg settings = clamp_screen_settings(request.settings);
    // Checked before anything is stopped, so a request with a bad name leaves the running session
    // as it was.
    std::string requested = trim_copy(settings.output);
    if (!requested.empty() && !valid_output_name(requested))
        return make_error(invalid_output_name_text(requested));
    // Held until the return, so two starts cannot interleave and the second one stops the first
    // one's session.
    std::lock_guard control(monitor->control_mutex);
    // The old session goes before the environment is read, so the outputs are listed as they are
    // without it.
    stop_session(*monitor);
    refresh_screen_environment(*monitor);
    Started started { .method = CaptureMethod::Grim, .quality = settings.quality };
    SetupRequest& setup = started.setup;
    {
        // Copies what the choices below need, so the lock is not held while tools run.
        std::lock_guard lock(monitor->state_mutex);
        setup.compositor = monitor->state.compositor;
        setup.outputs = monitor->state.outputs;
    }
    setup.backend = choose_backend(settings.backend, settings.mode, setup.compositor);
    setup.mode = settings.mode;
    setup.width = settings.width;
    setup.height = settings.height;
    setup.fps = settings.fps;
    setup.sudo_password = request.sudo_password;
    setup.position = settings.position;
    setup.output = choose_output(setup.outputs, settings.mode, requested);
    setup.source = output_geometry(setup.outputs, setup.output);
    // May change `setup`, such as the output it created. A mirror has nothing to fall back to and
    // returns the error; an extra screen keeps the error as the note and goes on.
    if (auto prepared = setup_extra_output(*monitor, setup); !prepared.ok()) {
        if (settings.mode == MonitorMode::Mirror)
            return prepared.take_error();
        started.note = prepared.error() + "; включено зеркало основного экрана";
        fall_back_to_mirror(*monitor, setup, prepared.error());
    }
    // Has to come after the setup and the fallback, since both can change the values it looks at.
    started.method = TRY(choose_capture_method(setup.rfb, setup.backend, setup.compositor, setup.output));
    // Filled in after the capture method is chosen: this text is for display, and set earlier it
    // would pass for an output name and select grim.
    if (setup.output.empty())
        setup.output = "весь экран";
    auto flag = std::make_shared<std::atomic<bool>>(false);
    // The reset and the record come before the thread starts; done later, they could erase its
    // first frame or an error it reported.
    reset_frames(*monitor, flag);
    record_start(*monitor, started, settings.position);
    monitor->log->log("info", std::string("Экран: ")
            + (setup.mode == MonitorMode::Mirror ? tr(options.language, "Зеркало экрана", "Screen mirror")
                                                 : tr(options.language, "Дополнительный монитор", "Extra monitor"))
            + " · " + backend_text(options.language, setup.backend) + " · " + std::to_string(setup.width) + "x"
            + std::to_string(setup.height) + "@" + std::to_string(setup.fps) + " · " + log_text(setup.output));
    CaptureJob job { .output = setup.output, .stop_flag = flag, .monitor = monitor, .source = setup.source, .width = setup.width,
        .height = setup.height, .fps = setup.fps, .method = started.method, .quality = started.quality,
        .rfb_host = options.rfb_host, .rfb_port = options.rfb_port };
    // The state already says running at this point, so a failed thread start has to go through
    // stop_session.
    if (!start_capture_thread(std::move(job))) {
        stop_session(*monitor);
        return make_error("не удалось запустить поток захвата: " + system_error_text(errno));
    }
    return monitor_status(*monitor);
}

Result<MonitorStatus> monitor_start(SharedState& state, const MonitorStart& request)
{
    StartOptions options;
    // The language affects the wording of the log line alone; the other options keep their
    // defaults.
    options.language = parse_language(config_snapshot(*state.config).lang);
    return monitor_start(state.monitor, request, options);
}

}  // namespace trv
