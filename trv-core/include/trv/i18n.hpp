// Texts shown to a person in Russian, English or Ukrainian. Russian and English sit side by side at
// the place of use; Ukrainian comes from a built-in table keyed by the exact Russian text. Any thread
// may call `tr`: the table is built once on the first Ukrainian lookup and read without a lock after.
#pragma once

#include <span>
#include <string_view>

namespace trv {

enum class Language { Russian, English, Ukrainian };

// Configured language text to a value; anything not recognised (the empty text included) is Russian.
Language parse_language(std::string_view text);

// The text to show: `ru`, `en` or a table text, never a new string, so it is cheap enough to call
// while drawing every frame. A Ukrainian miss falls back to `ru`, not `en`.
const char* tr(Language language, const char* ru, const char* en);

// Builds the Russian-to-Ukrainian map; `tr` calls it through a run-once guard.
void init_translation_table();

struct TranslationPair {
    const char* ru;
    const char* uk;
};

// The built-in Ukrainian table in its array order.
std::span<const TranslationPair> ukrainian_table();

}  // namespace trv
