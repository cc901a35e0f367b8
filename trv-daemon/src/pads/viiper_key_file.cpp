/*
 * Chooses, reads and replaces the key file that VIIPER and the daemon share. The choice hangs on
 * who runs the server: the system key if the daemon is root or a root process named "viiper" is
 * found under the proc directory, otherwise a path beside the daemon's own configuration.
 * viiper_key prefers the given password and then tries the candidate files in order, while
 * save_viiper_key_file changes just the first of them, after putting the old key aside. The
 * process search is cached for a few seconds in a store shared by all threads.
 */
#include "pads/viiper_key_file.hpp"

#include "trv/files.hpp"
#include "trv/paths.hpp"
#include "trv/text.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace trv {

namespace {

constexpr auto k_root_answer_lifetime = std::chrono::seconds(5);
constexpr size_t k_max_small_file = 64 * 1024;

std::filesystem::path under_viiper_folders(const std::filesystem::path& base)
{
    return base / "github.com" / "Alia5" / "viiper" / "viiper.key.txt";
}

// A file that cannot be read gives empty text: a process may end between the listing and the read,
// and then simply does not match.
std::string proc_text(const std::filesystem::path& path)
{
    auto text = read_file(path);
    return text ? *text : std::string();
}

// The real user id of a "status" file: the first field after "Uid:".
bool status_says_root(const std::string& status)
{
    for (auto line : split_lines(status)) {
        if (!line.starts_with("Uid:"))
            continue;
        // "Uid: 0 1000 1000 1000" counts as root and "Uid: 1000 0 0 0" does not, since the real id
        // comes first.
        auto fields = split_whitespace(line.substr(4));
        return !fields.empty() && fields[0] == "0";
    }
    return false;
}

// Processes have numeric folder names under /proc, so this passes over entries such as "self" and
// "meminfo".
bool all_digits(const std::string& name)
{
    return !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
}

// Holds a single answer together with the folder it was found in; asking about another proc_dir
// replaces it. An empty `taken` means no scan has finished yet.
struct RootAnswerCache {
    std::mutex mutex;
    std::optional<std::chrono::steady_clock::time_point> taken;
    std::filesystem::path proc_dir;
    bool answer = false;
};

// Never destroyed: detached threads (VIIPER's autostart, request threads) may still read it while the
// process exits.
RootAnswerCache& root_answer_cache()
{
    static auto* cache = new RootAnswerCache;
    return *cache;
}

// The message says that the password is kept in the daemon's settings. Nothing here stores it
// there, so that is up to the caller.
std::string write_failure(const std::filesystem::path& path, std::string_view reason)
{
    return "не удалось записать " + path.string() + ": " + std::string(reason)
        + ". Пароль сохранён в настройках демона и используется для подключения; ключ службы меняется через sudo.";
}

// A key file about to be replaced by `next`, or removed (`next` empty), stays beside it as "<name>.old"
// (0600): a wrong password must never cost the only copy of a key. Nothing is kept when there is no key
// to lose or the key stays the same.
Result<void> keep_previous_key(const std::filesystem::path& path, std::string_view next)
{
    auto current = read_regular_file(path, k_max_small_file);
    // The stored key is compared trimmed, so a file with "abc" and a newline equals "abc" and
    // leaves no backup. `next` has to come in trimmed already.
    if (!current.ok() || trim(*current).empty() || trim(*current) == next)
        return {};
    auto kept_path = previous_key_path(path);
    // A failed backup is returned as an error, so the caller stops before it touches the key.
    // There is one backup name, so it holds just the latest key put aside.
    if (auto kept = write_private(kept_path, *current); !kept.ok())
        return make_error(write_failure(kept_path, kept.error()));
    ::chmod(kept_path.c_str(), 0600);
    return {};
}

}  // namespace

std::filesystem::path previous_key_path(const std::filesystem::path& path) { return path.string() + ".old"; }

KeyFileSetup default_key_file_setup()
{
    // The owner of the "/proc/self" link itself is always root; the effective user id is the answer.
    return KeyFileSetup { .daemon_is_root = [] { return ::geteuid() == 0; } };
}

bool scan_for_root_viiper(const std::filesystem::path& proc_dir)
{
    // With the error code, a folder that is missing or cannot be opened means "not found" instead
    // of an exception.
    std::error_code error;
    std::filesystem::directory_iterator entries(proc_dir, error);
    if (error)
        return false;
    for (const auto& entry : entries) {
        if (!all_digits(entry.path().filename().string()))
            continue;
        // The kernel ends comm with a newline, hence the trim. The name must match in full, and
        // the status file is read only for processes that pass.
        if (trim(proc_text(entry.path() / "comm")) != "viiper")
            continue;
        if (status_says_root(proc_text(entry.path() / "status")))
            return true;
    }
    return false;
}

bool find_process_by_comm(const KeyFileSetup& setup)
{
    auto& cache = root_answer_cache();
    {
        // The lock is dropped before the scan, so a slow walk does not hold up other threads. Two
        // of them may then scan at once, and the last to finish sets the cached answer.
        std::lock_guard lock(cache.mutex);
        if (cache.taken && cache.proc_dir == setup.proc_dir
            && std::chrono::steady_clock::now() - *cache.taken < k_root_answer_lifetime)
            return cache.answer;
    }
    bool answer = scan_for_root_viiper(setup.proc_dir);
    std::lock_guard lock(cache.mutex);
    // The lifetime counts from the end of the scan. A root server started just after a negative
    // answer can go unnoticed for up to five seconds.
    cache.taken = std::chrono::steady_clock::now();
    cache.proc_dir = setup.proc_dir;
    cache.answer = answer;
    return answer;
}

std::filesystem::path viiper_user_key_path()
{
    auto parent = config_dir().parent_path();
    // With no parent folder the path becomes relative to the working directory.
    return under_viiper_folders(parent.empty() ? std::filesystem::path(".") : parent);
}

std::filesystem::path viiper_key_path(const KeyFileSetup& setup)
{
    // An unset daemon_is_root leaves the decision to the process search; if it says yes, the
    // search is skipped.
    if ((setup.daemon_is_root && setup.daemon_is_root()) || find_process_by_comm(setup))
        return setup.system_key;
    return viiper_user_key_path();
}

std::vector<std::filesystem::path> viiper_key_files(const KeyFileSetup& setup)
{
    std::vector<std::filesystem::path> files { viiper_key_path(setup) };
    // With a root server the system key is the sole candidate, so a key from the user's folders is
    // not tried against it.
    if (find_process_by_comm(setup))
        return files;
    // Skips paths already listed: for a root daemon the system key is in first place and is not
    // added again. The order counts, as viiper_key takes the first file with text in it.
    auto add = [&files](const std::filesystem::path& path) {
        if (std::find(files.begin(), files.end(), path) == files.end())
            files.push_back(path);
    };
    add(setup.system_key);
    // Tried as well because the daemon's configuration may lie outside ~/.config.
    if (auto home = home_dir())
        add(under_viiper_folders(*home / ".config"));
    return files;
}

std::string viiper_key(std::string_view password, const KeyFileSetup& setup)
{
    // A password of nothing but spaces counts as not given, so the files are searched.
    if (auto given = trim(password); !given.empty())
        return std::string(given);
    for (const auto& path : viiper_key_files(setup)) {
        auto text = read_regular_file(path, k_max_small_file);
        // A file that is unreadable or blank is passed over for the next one. If none has text,
        // the result is empty, which probe_viiper_facts reports as no password set.
        if (text.ok() && !trim(*text).empty())
            return std::string(trim(*text));
    }
    return {};
}

Result<void> save_viiper_key_file(std::string_view password, const KeyFileSetup& setup)
{
    auto path = viiper_key_path(setup);
    auto key = trim(password);
    // An empty password means removing the key file, after a backup. A file that is already gone
    // (ENOENT) counts as success.
    if (key.empty()) {
        TRY_VOID(keep_previous_key(path, key));
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            return make_error(write_failure(path, system_error_text(errno)));
        return {};
    }
    std::error_code error;
    // Folders that already exist are no error. They must be there before the steps below, as the
    // backup and the key go into the same folder.
    std::filesystem::create_directories(path.parent_path(), error);
    if (error)
        return make_error(write_failure(path, system_error_text(error.value())));
    ::chmod(path.parent_path().c_str(), 0700);
    // Has to come before write_private, which replaces the stored key.
    TRY_VOID(keep_previous_key(path, key));
    auto written = write_private(path, key);
    if (!written.ok())
        return make_error(write_failure(path, written.error()));
    ::chmod(path.c_str(), 0600);
    return {};
}

}  // namespace trv
