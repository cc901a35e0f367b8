// The window's pages in one table, one row per Page in enumeration order: the TRV_PAGE name that opens
// the window on it, its header texts (the title doubles as the sidebar label), its sidebar icon and status
// dot, and its draw function. The table is constant; it is read on the UI thread (and by page_from_env).
#pragma once

#include "gui/page_body.hpp"
#include "gui/pages/pages.hpp"
#include "gui/theme/palette.hpp"

#include <optional>
#include <span>

namespace trv {

struct GuiApp;

struct PageEntry {
    Page page;
    const char* env_name;  // the TRV_PAGE value that opens the window on this page; nullptr for none
    const char* title_ru;
    const char* title_en;  // the Home Assistant title is the same in every language
    const char* subtitle_ru;
    const char* subtitle_en;
    const char* icon;  // a Material Symbols glyph, UTF-8
    void (*draw)(GuiApp&, const PageView&);
    // The sidebar entry's status dot: its colour while shown; nullptr for a page without one.
    std::optional<Rgba> (*dot)(const GuiApp&, const ThemePalette&) = nullptr;
    // Runs when the sidebar switches to the page; nullptr for nothing.
    void (*on_select)(GuiApp&) = nullptr;
};

std::span<const PageEntry> page_registry();
const PageEntry& page_entry(Page page);

// The first page of a window run from TRV_PAGE's value: the page whose env_name matches it exactly;
// the overview when unset or unknown.
Page page_from_env(const char* value);

}  // namespace trv
