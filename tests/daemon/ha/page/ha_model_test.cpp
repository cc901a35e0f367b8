// The Home Assistant page's rules without a window: which rows the entities card lists, state words,
// brightness conversions, the sync timing, category moves, list edits and the brightness slots.
#include "ha/page/ha_model.hpp"

#include <gtest/gtest.h>

namespace trv {
namespace {

using namespace std::chrono_literals;

// Without attributes the entity holds a JSON null, not an empty object, so the rules under test
// also have to cope with that.
HaEntity entity(std::string id, std::string state = "off", nlohmann::json attributes = nullptr)
{
    return { .entity_id = std::move(id), .state = std::move(state), .attributes = std::move(attributes) };
}

HaEntity named(std::string id, std::string name) { return entity(std::move(id), "off", { { "friendly_name", std::move(name) } }); }

// Rows are indexes into the entity list, so they mean something only with the same list the index
// was built from. Ids make a failed comparison readable.
std::vector<std::string> ids(const std::vector<HaEntity>& entities, const std::vector<size_t>& rows)
{
    std::vector<std::string> out;
    for (size_t i : rows)
        out.push_back(entities[i].entity_id);
    return out;
}

TEST(HaModel, RowsListFavouritesFirstThenTheRestByNameAndSearchWithoutSections)
{
    // The list order matters: light.twin stands before cover.twin under the same name, and the
    // favourites in the first case appear in this order. Names are compared as UTF-8 bytes, which
    // puts "Ёлка temp" after all the Latin names.
    const std::vector<HaEntity> entities = {
        named("light.zeta", "Zeta"), named("sensor.temp", "Ёлка temp"), named("person.ann", "Ann"),
        named("zone.home", "Home zone"), named("switch.alpha", "Alpha"), named("light.beta", "Beta lamp"),
        named("light.twin", "Beta"), named("cover.twin", "Beta"),
    };
    struct Case {
        const char* name;
        // A set has no order of its own, so the order of the favourite rows can only come from the
        // entity list.
        std::unordered_set<std::string> favorites;
        std::string search;  // as the card passes it: lower-cased already
        std::vector<std::string> favorite_rows, other_rows;
    };
    // zone.home is the non-controllable entity: it gets a row only as a favourite, and a search
    // drops it even then. While searching, the favourites section stays empty and matching
    // favourites appear among the other rows. The search text is not trimmed: "beta " finds "Beta
    // lamp" but not "Beta".
    const Case cases[] = {
        { "favourites in list order, left out below, non-controllable one only there",
            { "light.beta", "zone.home", "light.zeta" }, "", { "light.zeta", "zone.home", "light.beta" },
            { "switch.alpha", "person.ann", "light.twin", "cover.twin", "sensor.temp" } },
        { "no favourites: by name bytes, equal names keep their order, a prefix first", {}, "",
            {}, { "switch.alpha", "person.ann", "light.twin", "cover.twin", "light.beta", "light.zeta", "sensor.temp" } },
        { "search includes favourites, never the non-controllable", { "light.beta", "zone.home" }, "beta",
            {}, { "light.twin", "cover.twin", "light.beta" } },
        { "search over ids and lower-cased Cyrillic names", {}, "ёлка", {}, { "sensor.temp" } },
        { "search by id", {}, "switch.", {}, { "switch.alpha" } },
        { "a trailing blank must be matched", {}, "beta ", {}, { "light.beta" } },
        { "nothing found", {}, "nothing", {}, {} },
    };
    // One index serves all the cases, since it depends on the entities alone and not on favourites
    // or search.
    HaListIndex index = build_ha_list_index(entities);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HaRows rows = build_ha_rows(entities, index, c.favorites, c.search);
        EXPECT_EQ(ids(entities, rows.favorites), c.favorite_rows);
        EXPECT_EQ(ids(entities, rows.others), c.other_rows);
    }
}

TEST(HaModel, TheCardHoldsAtMost121RowsCountingFavourites)
{
    std::vector<HaEntity> entities;
    // Starting at 1000 gives every id four digits, so sorting as text is the same as sorting by
    // number; otherwise s10 would come before s2.
    for (int i = 0; i < 135; ++i)
        entities.push_back(entity("switch.s" + std::to_string(1000 + i)));
    HaListIndex index = build_ha_list_index(entities);
    HaRows plain = build_ha_rows(entities, index, {}, "");
    EXPECT_EQ(plain.others.size(), 121u);
    HaRows with_favourites = build_ha_rows(entities, index, { "switch.s1000", "switch.s1001", "switch.s1002", "switch.s1003", "switch.s1004" }, "");
    EXPECT_EQ(with_favourites.favorites.size(), 5u);
    // Favourites use up the same limit: 121 - 5 = 116. The first of the others is s1005 because
    // the five before it are favourites.
    EXPECT_EQ(with_favourites.others.size(), 116u);
    EXPECT_EQ(entities[with_favourites.others.front()].entity_id, "switch.s1005");
}

TEST(HaModel, StateTextsAndActivity)
{
    struct Case {
        const char* name;
        HaEntity entity;
        Language lang;
        std::string text;
        bool active;
    };
    // A state with a known word shows the word and drops the unit; one without, such as closing,
    // is shown as it came. Activity is judged apart from the text: closing has no word and still
    // counts as active, while a sensor's number does not.
    const Case cases[] = {
        { "unit after the state", entity("sensor.t", "21.5", { { "unit_of_measurement", "°C" } }), Language::Russian, "21.5 °C", false },
        { "a state word wins over the unit", entity("sensor.t", "unavailable", { { "unit_of_measurement", "°C" } }), Language::Russian, "недоступно", false },
        { "empty unit", entity("sensor.t", "3", { { "unit_of_measurement", "" } }), Language::Russian, "3", false },
        { "away", entity("person.a", "not_home"), Language::English, "away", false },
        { "home", entity("person.a", "home"), Language::Russian, "дома", true },
        { "closing cover is active", entity("cover.c", "closing"), Language::Russian, "closing", true },
        { "paused is not", entity("media_player.m", "paused"), Language::Russian, "пауза", false },
        { "light on", entity("light.l", "on"), Language::English, "on", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ha_state_text(c.lang, c.entity), c.text);
        EXPECT_EQ(ha_state_active(c.entity.state), c.active);
    }
}

TEST(HaModel, BrightnessSliderAndValueSent)
{
    struct Case {
        const char* name;
        HaEntity entity;
        // Empty means that there is no percentage to show, which is different from 0, a light
        // whose brightness really is zero.
        std::optional<float> percent;
    };
    // Only whole numbers from zero up are accepted. Too large a value is capped, but a fraction or
    // a negative one is rejected instead of being rounded or raised to zero. The fan shows that
    // the kind of entity counts, even when it has a brightness.
    const Case cases[] = {
        { "full", entity("light.a", "on", { { "brightness", 255 } }), 100.0f },
        { "above full is capped", entity("light.a", "on", { { "brightness", 400 } }), 100.0f },
        { "zero", entity("light.a", "on", { { "brightness", 0 } }), 0.0f },
        { "null", entity("light.a", "off", { { "brightness", nullptr } }), std::nullopt },
        { "fraction", entity("light.a", "on", { { "brightness", 12.5 } }), std::nullopt },
        { "negative", entity("light.a", "on", { { "brightness", -3 } }), std::nullopt },
        { "not a light", entity("fan.a", "on", { { "brightness", 255 } }), std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ha_slider_percent(c.entity), c.percent);
    }
    // The slider position is rounded to the nearest percent and kept from going below zero.
    EXPECT_EQ(ha_percent_byte(49.5f), 50);
    EXPECT_EQ(ha_percent_byte(-1.0f), 0);
    EXPECT_EQ(ha_brightness_value(ha_percent_byte(50.0f)), 127u);
    EXPECT_EQ(ha_brightness_value(100), 255u);
    // The value sent is cut, not rounded: 1 * 255 / 100 = 2.55 gives 2. A percentage above 100, as
    // in the next line, is held at 255.
    EXPECT_EQ(ha_brightness_value(1), 2u);
    EXPECT_EQ(ha_brightness_value(255), 255u);
}

TEST(HaModel, SyncOnlyAfterMoreThanTheInterval)
{
    auto then = std::chrono::steady_clock::now();
    // Exactly the interval is not yet enough; one millisecond more is.
    EXPECT_FALSE(ha_older_than(then, then + 6s, k_ha_sync_every));
    EXPECT_TRUE(ha_older_than(then, then + 6001ms, k_ha_sync_every));
    EXPECT_FALSE(ha_older_than(then, then - 10s, k_ha_sync_every)) << "a reading before counts as no time";
}

TEST(HaModel, CategoryMoves)
{
    // light.x stands twice in one category and once in the other, so a move has to clear three
    // entries before it adds one.
    const std::vector<HaCategory> start = {
        { .id = "a", .name = "A", .entities = { "light.x", "light.y", "light.x" } },
        { .id = "b", .name = "B", .entities = { "light.x", "light.z" } },
    };
    struct Case {
        const char* name;
        std::optional<std::string> target;
        std::vector<std::string> a, b;
    };
    // A move first removes the entity everywhere, then appends it to the target if there is one.
    // For "b", A goes from x, y, x to y, and B from x, z to z and then z, x. Choosing the category
    // it is already in therefore changes its place.
    const Case cases[] = {
        { "out of every category, all occurrences", std::nullopt, { "light.y" }, { "light.z" } },
        { "unknown target only removes", "gone", { "light.y" }, { "light.z" } },
        { "into another", "b", { "light.y" }, { "light.z", "light.x" } },
        { "choosing the current one moves it to the end", "a", { "light.y", "light.x" }, { "light.z" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto categories = start;
        ha_move_to_category(categories, "light.x", c.target);
        EXPECT_EQ(categories[0].entities, c.a);
        EXPECT_EQ(categories[1].entities, c.b);
    }
    EXPECT_EQ(ha_current_category(start, "light.z"), "b");
    // The entity is listed in both categories; the first one that holds it wins.
    EXPECT_EQ(ha_current_category(start, "light.x"), "a");
    EXPECT_EQ(ha_current_category(start, "light.q"), std::nullopt);
}

TEST(HaModel, FavouriteToggleRemovesOnlyTheFirstOccurrence)
{
    std::vector<std::string> favorites = { "light.a", "light.b", "light.a" };
    // Removes one entry if the id is present, otherwise appends it. From a, b, a only the first a
    // goes, so the id is still listed afterwards, unlike a category move, which clears every
    // occurrence.
    ha_toggle_favorite(favorites, "light.a");
    EXPECT_EQ(favorites, (std::vector<std::string> { "light.b", "light.a" }));
    ha_toggle_favorite(favorites, "light.c");
    EXPECT_EQ(favorites, (std::vector<std::string> { "light.b", "light.a", "light.c" }));
}

TEST(HaModel, ListEditsKeepToTheList)
{
    struct Case {
        const char* name;
        HaListEdits edits;
        std::vector<int> after;
        bool store;
    };
    // Indexes outside the three elements are ignored and do not ask for a store: in the swap 2, 3
    // only the second index is too large, and that is enough to drop the whole swap. The changed
    // flag asks for a store although the list itself stays the same.
    const Case cases[] = {
        { "nothing", {}, { 1, 2, 3 }, false },
        { "swap forward", { .swap = std::pair<size_t, size_t> { 0, 1 } }, { 2, 1, 3 }, true },
        { "swap past the end is ignored", { .swap = std::pair<size_t, size_t> { 2, 3 } }, { 1, 2, 3 }, false },
        { "remove", { .remove = 1 }, { 1, 3 }, true },
        { "remove outside", { .remove = 3 }, { 1, 2, 3 }, false },
        { "a left name field stores", { .changed = true }, { 1, 2, 3 }, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> list = { 1, 2, 3 };
        EXPECT_EQ(apply_ha_list_edits(list, c.edits), c.store);
        EXPECT_EQ(list, c.after);
    }
}

TEST(HaModel, BrightnessSlotsSendOneAtATimeAndOnlyTheNewest)
{
    HaBrightnessSlots slots;
    EXPECT_TRUE(slots.offer("light.a", 10)) << "nothing on its way: start a sender";
    EXPECT_TRUE(slots.offer("light.b", 20)) << "another lamp has its own sender";
    EXPECT_FALSE(slots.offer("light.a", 30));
    EXPECT_FALSE(slots.offer("light.a", 40));
    // 40 has overwritten 30. Taking it leaves nothing waiting, but light.a still counts as being
    // sent until the next call finds the slot empty.
    EXPECT_EQ(slots.next("light.a"), 40) << "only the newest waiting value";
    // The empty answer also frees the slot. A sender has to stop on it, because from here on an
    // offer starts another one.
    EXPECT_EQ(slots.next("light.a"), std::nullopt);
    EXPECT_TRUE(slots.offer("light.a", 50)) << "the sender ended, so a new one starts";
}

TEST(HaModel, LongTextsAreCut)
{
    EXPECT_EQ(ha_cut("short"), "short");
    std::string long_text;
    for (int i = 0; i < 250; ++i)
        long_text += "ж";
    std::string cut = ha_cut(long_text);
    // The limit counts characters, not bytes: 199 letters of two bytes each and the ellipsis make
    // 200 characters in 401 bytes.
    EXPECT_EQ(cut.size(), 199 * 2 + std::string("…").size());
    EXPECT_TRUE(cut.ends_with("…"));
    EXPECT_EQ(ha_cut(long_text.substr(0, 200 * 2)), long_text.substr(0, 200 * 2)) << "200 characters stay whole";
}

}  // namespace
}  // namespace trv
