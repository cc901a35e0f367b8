// Small text helpers shared by every module: Unicode-aware trimming, ASCII case folding and
// lossy UTF-8 decoding (each invalid sequence becomes U+FFFD).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trv {

// Removes white space in the Unicode sense (White_Space property) from both ends.
std::string_view trim(std::string_view text);
std::string trim_copy(std::string_view text);

std::string ascii_lower(std::string_view text);
// Lower-cases every character by the C library's C.UTF-8 tables (one character to one); text that is
// not valid UTF-8, or a system without those tables, gets ASCII lower-casing only.
std::string unicode_lower(std::string_view text);
bool is_valid_utf8(std::string_view bytes);
// Decodes bytes as UTF-8, replacing every invalid sequence by U+FFFD.
std::string utf8_lossy(std::string_view bytes);
// The words of the text between runs of Unicode white space, in order (none for blank text).
std::vector<std::string_view> split_whitespace(std::string_view text);
// The lines of a tool's output: split at "\n", each without a trailing "\r" (the last line too, so that a
// line reads the same wherever it stands); a final "\n" ends the last line.
std::vector<std::string_view> split_lines(std::string_view text);

// The longest start of the text of at most `max_bytes` bytes that does not end inside a UTF-8 sequence.
std::string_view utf8_prefix(std::string_view text, size_t max_bytes);
// Appends one code point encoded as UTF-8.
void append_utf8(std::string& out, uint32_t code);
// The byte length of the UTF-8 sequence a lead byte opens (1 for a continuation or ASCII byte).
size_t utf8_sequence_length(unsigned char lead);

// Number of Unicode scalar values in valid UTF-8 text.
size_t utf8_length(std::string_view text);
// The text when it has at most `max_chars` scalar values, else its first max_chars - 1 and "…"
// (outside texts cut for display, so one huge text cannot stall the window).
std::string ellipsize(std::string_view text, size_t max_chars);

// Outside text (a peer's field, a file's or a tool's words) as it goes into a log line: control
// characters written as "\xNN" escapes, so no text can start a line of its own, invalid UTF-8 as U+FFFD,
// and at most k_log_text_chars characters (ellipsized), so one huge field cannot make a huge line.
constexpr size_t k_log_text_chars = 200;
std::string log_text(std::string_view text);
// A byte count for people: "900 B", "1.5 KB", "3.0 MB" (powers of 1024, one decimal).
std::string byte_size_text(uint64_t bytes);

// The value of one hexadecimal digit (either case), or -1.
int hex_digit_value(char ch);
// An unsigned 64-bit decimal: an optional leading "+", then digits only; nothing on overflow.
std::optional<uint64_t> parse_unsigned_decimal(std::string_view text);

// The operating system's text for an error number followed by " (os error N)".
std::string system_error_text(int error_number);

}  // namespace trv
