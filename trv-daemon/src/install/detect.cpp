/*
 * Works out which components are present by walking the component table: a row that names a
 * program is looked up on PATH, and the row without one is run with --help and judged by its
 * answer. Probe results sit in a map shared by all callers behind one mutex, keyed by path, and a
 * result is reused only while it is fresh and the file looks unchanged. The JSON status is built
 * from the same rows, so it follows the same rules.
 */
#include "install/detect.hpp"

#include "install/viiper_download.hpp"
#include "trv/process.hpp"
#include "trv/text.hpp"

#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <sys/utsname.h>

namespace trv {

namespace {

constexpr std::chrono::milliseconds k_probe_deadline { 5000 };
constexpr std::chrono::milliseconds k_probe_reuse { 2000 };

// The modification time and size stand for the file's content. The `taken` time is read before the
// probe starts, so a run of 1.5 s leaves about 0.5 s of reuse, and one that used up the 5 s
// deadline is already stale when stored.
struct CachedProbe {
    timespec mtime {};
    off_t size = 0;
    std::chrono::steady_clock::time_point taken;
    ViiperProbe probe;
};

std::mutex g_probe_mutex;
std::map<std::string, CachedProbe> g_probes;

// Every way of getting no answer returns inconclusive. Only a run that ended by itself or by a
// signal reaches the help parser and counts as conclusive.
ViiperProbe run_probe(const std::filesystem::path& program)
{
    auto run = run_process({ .program = program.string(), .args = { "--help" }, .deadline = k_probe_deadline, .max_output = 1 << 20 });
    if (!run) {
        std::string text = run.error();
        // A file being written (ETXTBSY) is not a broken VIIPER.
        return { make_error("запуск: " + text.substr(text.find(": ") == std::string::npos ? 0 : text.find(": ") + 2)), false };
    }
    if (run->timed_out)
        return { make_error("справка не открылась (нет ответа за 5 с)"), false };
    // A negative exit code is read as death by signal, which the parser words differently from an
    // ordinary failure code.
    HelpRun help { .exit_code = run->exit_code, .signaled = run->exit_code < 0, .out = run->out, .err = run->err };
    return { viiper_version_from_help(help), true };
}

bool same_file(const CachedProbe& cached, const struct stat& info)
{
    return cached.mtime.tv_sec == info.st_mtim.tv_sec && cached.mtime.tv_nsec == info.st_mtim.tv_nsec && cached.size == info.st_size;
}

std::string machine_name()
{
    utsname names {};
    return ::uname(&names) == 0 ? names.machine : "";
}

}  // namespace

ViiperProbe probe_viiper_version(const std::filesystem::path& program)
{
    struct stat info {};
    // If stat fails there is nothing to compare later, so the cache is neither read nor written
    // and the probe simply runs.
    bool known = ::stat(program.c_str(), &info) == 0;
    auto now = std::chrono::steady_clock::now();
    if (known) {
        std::lock_guard lock(g_probe_mutex);
        auto cached = g_probes.find(program.string());
        if (cached != g_probes.end() && now - cached->second.taken < k_probe_reuse && same_file(cached->second, info))
            return cached->second.probe;
    }
    // Runs with the mutex released, so a slow program does not hold up other callers. Two threads
    // may therefore probe the same file, and the later store wins.
    ViiperProbe probe = run_probe(program);
    if (known) {
        std::lock_guard lock(g_probe_mutex);
        g_probes[program.string()] = { info.st_mtim, info.st_size, now, probe };
    }
    return probe;
}

void forget_viiper_probes()
{
    std::lock_guard lock(g_probe_mutex);
    g_probes.clear();
}

std::vector<ComponentInfo> detect_components()
{
    std::vector<ComponentInfo> rows;
    for (const auto& row : component_table()) {
        ComponentInfo info {
            .id = std::string(row.id),
            .name = std::string(row.name),
            .purpose = std::string(row.purpose),
            .hint = std::string(row.hint),
            .needs_root = row.needs_root,
        };
        if (!row.program.empty()) {
            info.installed = command_exists(std::string(row.program));
            rows.push_back(std::move(info));
            continue;
        }
        std::optional<std::filesystem::path> candidate;
        bool downloaded = false;
        if (auto found = which("viiper")) {
            candidate = *found;
        } else {
            std::error_code ec;
            auto copy = installed_viiper_path();
            if (std::filesystem::is_regular_file(copy, ec)) {
                candidate = copy;
                downloaded = true;
            }
        }
        if (candidate) {
            auto probe = probe_viiper_version(*candidate);
            if (probe.version) {
                info.installed = true;
                info.version = *probe.version;
            } else if (downloaded && probe.conclusive) {
                // Only the copy in the data folder is deleted, and only after a conclusive wrong
                // answer. Its cached result goes with it.
                std::error_code ignored;
                std::filesystem::remove(*candidate, ignored);
                forget_viiper_probes();
            } else {
                // A program on PATH that gave no usable version still counts as installed. An
                // undecided downloaded copy shows as missing but stays on disk.
                info.installed = !downloaded;
            }
        }
        rows.push_back(std::move(info));
    }
    return rows;
}

nlohmann::json component_status()
{
    nlohmann::json components = nlohmann::json::array();
    for (const auto& row : detect_components()) {
        components.push_back({
            { "hint", row.hint },
            { "id", row.id },
            { "installed", row.installed },
            { "name", row.name },
            { "needs_root", row.needs_root },
            { "purpose", row.purpose },
            { "version", row.version },
        });
    }
    return { { "arch", machine_name() }, { "components", components }, { "platform", "linux" } };
}

}  // namespace trv
