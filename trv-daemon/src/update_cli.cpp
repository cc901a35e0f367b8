#include "update_cli.hpp"

#include "trv/paths.hpp"
#include "trv/update.hpp"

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

int download_update(const UpdateCheck& check, std::ostream& out, std::ostream& err)
{
    auto asset = pick_release_asset(check.assets);
    if (!asset) {
        err << "в релизе нет файла для этого компьютера\n";
        return 1;
    }
    // The name comes from the forge; it must not lead the file out of the updates folder.
    if (!is_plain_file_name(asset->name)) {
        err << "скачивание: имя файла в релизе не годится для сохранения: " << asset->name << "\n";
        return 1;
    }
    auto target = data_dir() / "updates" / asset->name;
    // Shown before the download starts, which may take a while.
    out << "скачиваю в " << target.string() << "\n" << std::flush;
    std::atomic<uint64_t> progress { 0 };
    auto written = download_to_file(*asset, target, progress);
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
    RepoSource source = parsed ? *parsed : default_release_source();
    auto check = list_releases(source);
    if (!check) {
        err << "проверка обновлений: " << check.error() << "\n";
        return 1;
    }
    print_check(source, *check, out);
    if (!download)
        return 0;
    return download_update(*check, out, err);
}

}  // namespace trv
