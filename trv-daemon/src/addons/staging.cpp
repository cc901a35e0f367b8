#include "addons/staging.hpp"

#include "addons/folder.hpp"
#include "addons/install_files.hpp"
#include "trv/fd.hpp"
#include "trv/files.hpp"
#include "trv/ids.hpp"
#include "trv/paths.hpp"
#include "trv/text.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>

namespace trv {

namespace {

constexpr int k_name_attempts = 8;        // fresh random names tried before giving up on a crowded folder
constexpr size_t k_marker_limit = 4096;  // bytes of a "switched-off" file: one folder name and an identity

const char* const k_switched_off = "switched-off";

using FileType = std::filesystem::file_type;

// The kind of what is at `path` itself: a link is a link.
FileType kind_of(const std::filesystem::path& path)
{
    std::error_code ec;
    return std::filesystem::symlink_status(path, ec).type();
}

bool path_exists(const std::filesystem::path& path)
{
    auto kind = kind_of(path);
    return kind != FileType::not_found && kind != FileType::none;
}

// Removes `path` when it is a link (the link alone); whether it was one.
bool remove_link(const std::filesystem::path& path)
{
    if (kind_of(path) != FileType::symlink)
        return false;
    std::error_code ec;
    std::filesystem::remove(path, ec);
    return true;
}

// The device and inode of what is at `path` itself, as text; nothing when it is not there.
std::optional<std::string> identity_of(const std::filesystem::path& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return std::nullopt;
    return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

// The text of a regular file that is not reached through a link, at most `limit` bytes.
std::optional<std::string> read_unlinked_file(const std::filesystem::path& path, size_t limit)
{
    Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat info {};
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    std::string text(limit, '\0');
    size_t filled = 0;
    while (filled < limit) {
        auto got = read_some(fd.get(), text.data() + filled, limit - filled);
        if (!got.ok())
            return std::nullopt;
        if (*got == 0)
            break;
        filled += *got;
    }
    text.resize(filled);
    return text;
}

struct SwitchedOffNote {
    std::string name;
    std::string identity;  // of the folder the install set aside, as identity_of gives it
};

std::optional<SwitchedOffNote> read_switched_off(const std::filesystem::path& stage)
{
    auto text = read_unlinked_file(stage / k_switched_off, k_marker_limit);
    if (!text)
        return std::nullopt;
    auto line_end = text->find('\n');
    if (line_end == std::string::npos)
        return std::nullopt;
    SwitchedOffNote note { text->substr(0, line_end), text->substr(line_end + 1) };
    auto checked = addon_folder_name(note.name);
    if (!checked.ok() || *checked != note.name || note.identity.empty())
        return std::nullopt;
    return note;
}

// Puts back the old addons a killed install set aside while their places are still empty (each renamed as
// it is: a linked addon set aside goes back as the link); false when one of them could not be put back,
// so the staging folder that holds it must stay. `restored` gets the names put back.
bool restore_set_aside(const std::filesystem::path& aside, std::vector<std::string>& restored)
{
    // A link in the place of "aside" would move what it points at into the addons folder.
    if (remove_link(aside) || kind_of(aside) != FileType::directory)
        return true;
    bool all_back = true;
    std::error_code ec;
    std::filesystem::directory_iterator entries(aside, ec);
    for (auto entry = std::filesystem::begin(entries); !ec && entry != std::filesystem::end(entries); entry.increment(ec)) {
        auto name = entry->path().filename();
        auto target = addons_dir() / name;
        // Something in the place is the new addon, renamed in before the kill: the old one goes.
        if (path_exists(target))
            continue;
        std::error_code made;
        std::filesystem::create_directories(addons_dir(), made);
        if (::rename(entry->path().c_str(), target.c_str()) != 0)
            all_back = false;
        else
            restored.push_back(name.string());
    }
    return all_back && !ec;
}

// One staging folder left by a killed install: the id to switch back on, if any, and whether the folder
// must stay.
struct Recovered {
    std::optional<std::string> switched_off;
    bool keep = false;
};

Recovered recover_stage(const std::filesystem::path& stage)
{
    remove_link(stage / "addon");
    remove_link(stage / k_switched_off);
    // Read before the old addon goes back: the identity is that of the folder found in "aside".
    auto note = read_switched_off(stage);
    std::optional<std::string> noted_aside;
    if (note)
        noted_aside = identity_of(stage / "aside" / note->name);
    std::vector<std::string> restored;
    Recovered recovered { .switched_off = std::nullopt, .keep = !restore_set_aside(stage / "aside", restored) };
    // The new addon still in its staging folder never went in: the old one, switched off for it, is back.
    // Only the folder this install set aside is switched on again, never one found there in its place.
    bool old_back = note && noted_aside == note->identity
        && std::find(restored.begin(), restored.end(), note->name) != restored.end();
    if (old_back && kind_of(stage / "addon") == FileType::directory)
        recovered.switched_off = note->name;
    return recovered;
}

}  // namespace

std::filesystem::path addons_staging_dir() { return config_dir() / ".addons-staging"; }

Result<StagingFolder> StagingFolder::create(std::string_view label)
{
    auto root = addons_staging_dir();
    ensure_private_dir(root);
    for (int attempt = 0; attempt < k_name_attempts; ++attempt) {
        auto path = root / (random_hex(6) + "-" + std::string(label));
        if (::mkdir(path.c_str(), 0700) == 0)
            return StagingFolder(path);
        if (errno != EEXIST)
            return make_error(system_error_text(errno));
    }
    return make_error(system_error_text(EEXIST));
}

StagingFolder::~StagingFolder()
{
    if (m_path.empty())
        return;
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

Result<void> StagingFolder::swap_in(const std::string& name, const std::function<Result<void>()>& switch_off)
{
    auto target = addons_dir() / name;
    auto aside = m_path / "aside" / name;
    std::error_code ec;
    std::filesystem::create_directories(addons_dir(), ec);
    if (!ec)
        std::filesystem::create_directories(aside.parent_path(), ec);
    if (ec)
        return make_error(system_error_text(ec.value()));
    // A link in the place is moved aside as the link itself; what it points to is never touched.
    bool had_old = path_exists(target);
    if (had_old && ::rename(target.c_str(), aside.c_str()) != 0)
        return make_error(system_error_text(errno));
    auto put_back = [&] {
        if (had_old)
            (void)::rename(aside.c_str(), target.c_str());
    };
    if (switch_off) {
        // The note names the folder set aside: a start after a kill switches on again only that one.
        Result<void> off;
        if (auto identity = had_old ? identity_of(aside) : std::nullopt)
            off = write_new_file(m_path / k_switched_off, name + "\n" + *identity);
        if (off.ok())
            off = switch_off();
        if (!off.ok()) {
            put_back();
            return off;
        }
    }
    if (::rename(built().c_str(), target.c_str()) != 0) {
        int error = errno;
        put_back();
        return make_error(system_error_text(error));
    }
    return {};
}

std::vector<std::string> recover_staged_installs()
{
    auto root = addons_staging_dir();
    // Whatever a link there points at is not ours to empty.
    if (remove_link(root) || kind_of(root) != FileType::directory)
        return {};
    std::vector<std::filesystem::path> folders;
    std::error_code ec;
    std::filesystem::directory_iterator entries(root, ec);
    for (auto entry = std::filesystem::begin(entries); !ec && entry != std::filesystem::end(entries); entry.increment(ec))
        folders.push_back(entry->path());
    std::vector<std::string> switched_off;
    for (const auto& folder : folders) {
        // remove_all takes a link away as the link itself.
        Recovered recovered = kind_of(folder) == FileType::directory ? recover_stage(folder) : Recovered {};
        if (recovered.switched_off)
            switched_off.push_back(*recovered.switched_off);
        if (!recovered.keep) {
            std::error_code removed;
            std::filesystem::remove_all(folder, removed);
        }
    }
    return switched_off;
}

}  // namespace trv
