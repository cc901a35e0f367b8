/*
 * Keeps the shared record of the extra monitor and gives other threads consistent copies of it.
 * Screen probes run first without a lock, and their results are then stored under the state lock
 * together with a matching setup hint. Captured pictures go through a separate slot with its own
 * lock, so publishing does not wait for the state. Stopping signals the capture, kills its child
 * process, undoes the output changes and only then clears the session record. The JSON writers at
 * the end serialise the copies and take no locks.
 */
#include "monitor/monitor.hpp"

#include "monitor/layout.hpp"

#include "trv/json_list.hpp"
#include "trv/paths.hpp"

#include <thread>

namespace trv {

namespace {

// Lets the compositor settle after an output was switched off, before the next start probes it.
constexpr std::chrono::milliseconds k_stop_settle { 250 };

}  // namespace

// The part is not shared with any other thread yet, so its state is filled without the lock. The
// compositor and outputs must be stored before the hint and the config path, which are built from
// them.
std::shared_ptr<MonitorPart> make_monitor_part(std::shared_ptr<EventLog> log)
{
    auto part = std::make_shared<MonitorPart>();
    part->log = std::move(log);
    MonitorState& state = part->state;
    state.niri_virtual_supported = niri_supports_virtual_outputs();
    auto screen = list_outputs();
    state.compositor = std::move(screen.compositor);
    state.outputs = std::move(screen.outputs);
    state.tools = list_capture_tools();
    state.config_hint = output_config_hint(state.compositor, "", k_screen_defaults.width, k_screen_defaults.height, 60, MonitorPosition::Auto, state.outputs);
    state.config_file = monitor_config_path(state.compositor);
    return part;
}

void publish_frame(FrameSlot& slot, std::string jpeg, uint32_t width, uint32_t height)
{
    if (jpeg.empty())
        return;
    {
        // Picture, time and size change under one lock, so a reader holding it cannot pair a new
        // picture with an old timestamp.
        std::lock_guard lock(slot.mutex);
        slot.frame.jpeg = std::move(jpeg);
        slot.frame.ts_ms = now_ms();
        slot.frame.width = width;
        slot.frame.height = height;
    }
    slot.frames.fetch_add(1);
}

std::optional<std::string> monitor_frame_snapshot(FrameSlot& slot)
{
    std::lock_guard lock(slot.mutex);
    if (slot.frame.jpeg.empty())
        return std::nullopt;
    return slot.frame.jpeg;
}

std::vector<OutputInfo> monitor_outputs(MonitorPart& monitor)
{
    std::lock_guard lock(monitor.state_mutex);
    return monitor.state.outputs;
}

void refresh_screen_environment(MonitorPart& monitor)
{
    auto screen = list_outputs();
    auto tools = list_capture_tools();
    bool niri_virtual = niri_supports_virtual_outputs();
    // Taken only after the slow probes, so status requests are not held up by them. The hint is
    // built under the lock because it also needs the session's current output, size and position.
    std::lock_guard lock(monitor.state_mutex);
    MonitorState& s = monitor.state;
    s.compositor = std::move(screen.compositor);
    s.outputs = std::move(screen.outputs);
    s.tools = std::move(tools);
    s.niri_virtual_supported = niri_virtual;
    s.config_hint = output_config_hint(s.compositor, s.output, s.width, s.height, 60, s.position, s.outputs);
    s.config_file = monitor_config_path(s.compositor);
}

std::string_view backend_label(MonitorBackend backend)
{
    // With no default case, a compiler can warn about an enumerator that lacks a label; a value
    // outside the list gets the Auto label.
    switch (backend) {
    case MonitorBackend::Auto: return "Авто";
    case MonitorBackend::Hyprland: return "Hyprland headless";
    case MonitorBackend::NiriVirtual: return "niri виртуальный выход";
    case MonitorBackend::Vkms: return "VKMS (виртуальный DRM)";
    case MonitorBackend::Krfb: return "KDE Krfb";
    case MonitorBackend::Mirror: return "Зеркало";
    case MonitorBackend::X11: return "X11 (ffmpeg)";
    case MonitorBackend::Gdigrab: return "Windows (gdigrab)";
    case MonitorBackend::Vdd: return "Virtual Display Driver";
    }
    return "Авто";
}

MonitorStatus monitor_status(MonitorPart& monitor)
{
    MonitorStatus status;
    // The system checks come before the locks, so they do not delay the capture thread or other
    // requests.
    status.vm = detect_virtual_machine();
    status.vkms = vkms_loaded() || vkms_available();
    status.vkms_loaded = vkms_loaded();
    std::lock_guard state_lock(monitor.state_mutex);
    // State lock first, frame lock second: taking them in the opposite order elsewhere could
    // deadlock.
    std::lock_guard frame_lock(monitor.frame_slot->mutex);
    const MonitorState& s = monitor.state;
    uint64_t ts = monitor.frame_slot->frame.ts_ms;
    uint64_t now = now_ms();
    // Zero stands for no frame yet and also for a wall clock that was set back, where the unsigned
    // subtraction would wrap to a huge age. With ts 1000 and now 1250 the age is 250.
    status.frame_age_ms = ts != 0 && now > ts ? now - ts : 0;
    status.running = s.running;
    status.mode = s.mode;
    status.position = s.position;
    status.backend = s.backend;
    status.backend_label = backend_label(s.backend);
    status.compositor = s.compositor;
    status.output = s.output;
    status.width = s.width;
    status.height = s.height;
    status.fps = s.fps;
    status.quality = s.quality;
    status.frames = monitor.frame_slot->frames;
    status.outputs = s.outputs;
    status.tools = s.tools;
    status.config_hint = s.config_hint;
    status.config_file = s.config_file;
    status.last_error = s.last_error;
    status.note = s.note;
    status.niri_virtual = s.niri_virtual_supported;
    status.started_at = s.started_at;
    return status;
}

void monitor_stop(MonitorPart& monitor)
{
    // std::mutex is not recursive, so code that already holds the control lock must call
    // stop_session instead.
    std::lock_guard control(monitor.control_mutex);
    stop_session(monitor);
}

// Requires the control lock, since the state lock is released in the middle and a start could
// otherwise slip in between the teardown and the clearing.
void stop_session(MonitorPart& monitor)
{
    {
        std::lock_guard lock(monitor.stop_mutex);
        // Set before the child is killed, so whoever notices the child's end can already see that
        // a stop was asked for.
        monitor.stop_flag->store(true);
        // A new flag object separates the sessions: a thread still holding the old one keeps
        // reading true, whatever happens to the new one.
        monitor.stop_flag = std::make_shared<std::atomic<bool>>(true);
    }
    kill_stream_child(*monitor.capture_child);
    OutputTeardown teardown;
    bool session = false;
    {
        std::lock_guard lock(monitor.state_mutex);
        const MonitorState& s = monitor.state;
        // Copied rather than moved, so the record stays complete, and status still shows the
        // session, until the teardown is over.
        teardown = OutputTeardown { s.compositor, s.output_to_disable, s.created_output, s.config_backup };
        // Leftover changes count even when running is false, so they too get the settling pause.
        session = s.running || s.created_output || s.output_to_disable || s.config_backup;
    }
    teardown_outputs(teardown, *monitor.log);
    // The desktop settles after a session's end; an idle monitor has nothing to wait for.
    if (session)
        std::this_thread::sleep_for(k_stop_settle);
    // Clearing the optionals keeps a second stop from undoing the same changes again. The output
    // name, size, last error and start time stay for the status view, and the frame slot is not
    // touched.
    std::lock_guard lock(monitor.state_mutex);
    MonitorState& s = monitor.state;
    s.running = false;
    s.created_output.reset();
    s.output_to_disable.reset();
    s.config_backup.reset();
    s.rfb = false;
    s.note.clear();
}

void write_json(JsonWriter& w, const OutputInfo& o)
{
    w.begin_object();
    w.field("name", o.name);
    w.field("description", o.description);
    w.field("width", o.width);
    w.field("height", o.height);
    w.field("refresh", o.refresh);
    w.field("x", o.x);
    w.field("y", o.y);
    w.field("scale", o.scale);
    w.field("primary", o.primary);
    w.field("virtual_output", o.virtual_output);
    w.field("enabled", o.enabled);
    w.end_object();
}

void write_json(JsonWriter& w, const CaptureTool& t)
{
    w.begin_object();
    w.field("name", t.name);
    w.field("installed", t.installed);
    w.field("path", t.path);
    w.field("purpose", t.purpose);
    w.field("install_hint", t.install_hint);
    w.end_object();
}

void write_json(JsonWriter& w, const MonitorStatus& s)
{
    w.begin_object();
    w.field("running", s.running);
    // Every mode except Mirror is written as "extend".
    w.field("mode", s.mode == MonitorMode::Mirror ? "mirror" : "extend");
    w.field("position", to_name(s.position));
    w.field("backend", to_name(s.backend));
    w.field("backend_label", s.backend_label);
    w.field("compositor", s.compositor);
    w.field("output", s.output);
    w.field("width", s.width);
    w.field("height", s.height);
    w.field("fps", s.fps);
    w.field("quality", s.quality);
    w.field("frame_age_ms", s.frame_age_ms);
    w.field("frames", s.frames);
    // The key has to be written first; the list that follows is its value.
    w.key("outputs");
    write_json_list(w, s.outputs);
    w.key("tools");
    write_json_list(w, s.tools);
    w.field("config_hint", s.config_hint);
    w.field("config_file", s.config_file);
    w.field("last_error", s.last_error);
    w.field("note", s.note);
    w.field("vm", s.vm);
    w.field("vkms", s.vkms);
    w.field("niri_virtual", s.niri_virtual);
    w.field("vkms_loaded", s.vkms_loaded);
    w.field("started_at", s.started_at);
    w.end_object();
}

}  // namespace trv
