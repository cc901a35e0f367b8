#include "gui/adapters.hpp"

#include "trv/files.hpp"
#include "trv/text.hpp"
#include "viiper/viiper.hpp"

#include <filesystem>
#include <system_error>

namespace trv {

namespace {

constexpr const char* k_store_missing = "магазин аддонов недоступен в этой сборке";

}  // namespace

Result<std::vector<CatalogEntry>> fetch_store_catalog(const std::string& link)
{
    return make_error(link + ": " + k_store_missing);
}

Result<AddonManifest> install_store_entry(const CatalogEntry&)
{
    return make_error(k_store_missing);
}

Result<MonitorStatus> start_screen(SharedState&, const ScreenSettings&)
{
    return make_error("запуск экрана недоступен в этой сборке");
}

Result<void> start_viiper_server(SharedState&)
{
    return make_error("запуск viiper недоступен в этой сборке");
}

Result<void> save_viiper_key_file(std::string_view password)
{
    namespace fs = std::filesystem;
    fs::path path = viiper_user_key_path();
    auto failed = [&](const std::string& cause) {
        return make_error("не удалось записать " + path.string() + ": " + cause);
    };
    std::string key = trim_copy(password);
    std::error_code error;
    if (key.empty()) {
        fs::remove(path, error);
        if (error)
            return failed(error.message());
        return {};
    }
    fs::create_directories(path.parent_path(), error);
    if (!error)
        fs::permissions(path.parent_path(), fs::perms::owner_all, error);
    if (error)
        return failed(error.message());
    auto written = write_private(path, key);
    if (!written.ok())
        return failed(written.error());
    return {};
}

}  // namespace trv
