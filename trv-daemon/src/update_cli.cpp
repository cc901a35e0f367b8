/*
 * Runs the update check for the command line: it settles the source, lists its releases, prints
 * the outcome and, if asked, downloads the file. Results go to one stream and errors to the other,
 * and any failed step ends the run with status 1. Nothing is installed here.
 */
#include "update_cli.hpp"

#include "update/lib/update.hpp"
#include "update/release_file.hpp"

#include <atomic>

namespace trv {

namespace {

void print_check(const RepoSource& source, const UpdateCheck& check, std::ostream& out)
{
    out << "сейчас " << check.current << " · на " << describe_release_source(source) << " " << check.latest << "\n";
    if (check.newer)
        out << "доступно обновление: " << check.name << "\n";
    else
        out << "это последняя версия\n";
    out << "страница: " << check.page_url << "\n";
    for (const auto& asset : check.assets)
        out << "  файл " << asset.name << " (" << asset.size << " байт) " << asset.url << "\n";
}

int download_release(const UpdateCheck& check, std::ostream& out, std::ostream& err)
{
    auto planned = plan_update_download(check.assets);
    if (!planned) {
        // The planner fails in two ways: with no matching asset its message stands alone, while a
        // refused file name gets the download prefix.
        err << (pick_release_asset(check.assets) ? "скачивание: " : "") << planned.error() << "\n";
        return 1;
    }
    // Shown before the download starts, which may take a while.
    out << "скачиваю в " << planned->target.string() << "\n" << std::flush;
    // The download needs a counter to write to; nothing reads it here.
    std::atomic<uint64_t> progress { 0 };
    auto written = download_update(*planned, progress);
    if (!written) {
        err << "скачивание: " << written.error() << "\n";
        return 1;
    }
    out << "готово: " << *written << " байт\n";
    return 0;
}

}  // namespace

int run_update_command(const std::string& update_remote, bool download, std::ostream& out, std::ostream& err)
{
    auto parsed = parse_repo_url(update_remote);
    // An address that does not parse gives way to the default source; print_check names the source
    // that was really asked.
    RepoSource source = parsed ? *parsed : default_release_source();
    auto check = list_releases(source);
    if (!check) {
        err << "проверка обновлений: " << check.error() << "\n";
        return 1;
    }
    print_check(source, *check, out);
    // Only the flag decides: the file is fetched even when the release is not newer.
    if (!download)
        return 0;
    return download_release(*check, out, err);
}

}  // namespace trv
