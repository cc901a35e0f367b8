// The one strict JSON reader: a whole document (white space around it), at most max_depth nested
// containers, repeated keys refused where the caller asks, no byte-order mark, and every fault worded in
// the caller's style with one rule for lines and columns. Linear in the text. Stateless; any thread.
#pragma once

#include "trv/result.hpp"

#include <functional>
#include <optional>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace trv {

constexpr size_t k_max_json_depth = 128;  // nested arrays and objects

// Where an object sits: one entry per level below the root, the member's key for an object member and
// "[]" for an array element. The root object's path is empty.
using JsonPath = std::vector<std::string>;
using RecordPathTest = std::function<bool(const JsonPath& path)>;

enum class DuplicateKeys {
    Keep,             // a repeated key is accepted; the last value wins
    Refuse,           // a repeated key in any object fails the read
    RefuseInRecords,  // only objects that JsonReadOptions::is_record names refuse; others keep the last value
};

// The words of the faults the reader finds itself. The parser's own faults keep its description
// ("parse error at line 1, column 2: syntax error while parsing value - …"), after the prefix.
struct JsonErrorTexts {
    std::string_view prefix;        // before every error text except invalid_utf8
    std::string_view invalid_utf8;  // when not empty, the whole text is checked first and this is the error
    std::string (*duplicate_key)(std::string_view key);
    std::string (*too_deep)(size_t max_depth);
    bool positioned;  // repeated keys, depth and byte-order mark begin "parse error at line L, column C: "
    // Every fault, the parser's own too, is a short description followed by " at line L column C"
    // ("trailing characters at line 1 column 9", "EOF while parsing a value at line 1 column 0").
    bool position_after = false;
};

// Request bodies: "JSON: parse error at line 2, column 3: duplicate key \"a\"", "JSON: parse error at
// line 1, column 129: nesting deeper than 128 levels", "stream did not contain valid UTF-8".
extern const JsonErrorTexts k_json_body_errors;
// Records read from files and bodies: "duplicate field `a`", "recursion limit exceeded"; no prefix.
extern const JsonErrorTexts k_json_record_errors;
// Documents whose every fault names its place after the description: "duplicate field `a` at line 2 column 7".
extern const JsonErrorTexts k_json_document_errors;

struct JsonReadOptions {
    DuplicateKeys duplicates = DuplicateKeys::Keep;
    RecordPathTest is_record;  // for DuplicateKeys::RefuseInRecords
    size_t max_depth = k_max_json_depth;
    const JsonErrorTexts* texts = &k_json_body_errors;
};

Result<nlohmann::json> parse_json(std::string_view text, const JsonReadOptions& options = {});

// Line (from 1) and column (bytes read on that line) after the first `offset` bytes of the text.
struct TextPosition {
    size_t line = 1;
    size_t column = 0;
};
TextPosition text_position(std::string_view text, size_t offset);
// " at line L column C" for the first `offset` bytes of the text.
std::string position_suffix(std::string_view text, size_t offset);

// One step down a document: an object member by key, or an array element by index.
struct JsonStep {
    std::string key;
    size_t index = 0;
    bool is_index = false;
};

// The offset just past the value found by following `path` from the root (for a repeated key, its
// first occurrence), or nothing when the text holds no such value. Lets a reader of a parsed document
// name the place of a value it refuses.
std::optional<size_t> json_value_end(std::string_view text, const std::vector<JsonStep>& path);

// " at line L column C" just after the document's last character that is not white space: where a
// record reader that checks a whole value once it has been read reports a fault in it.
std::string json_end_position(std::string_view text);

}  // namespace trv
