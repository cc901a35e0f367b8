#include "gui/adapters.hpp"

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

}  // namespace trv
