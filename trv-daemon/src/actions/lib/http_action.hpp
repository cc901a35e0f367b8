// The http kind of an action: one request with the action's method, address, headers and body, its
// reply turned into a short text. A new connection per call, nothing kept; any thread.
#pragma once

#include "actions/lib/action.hpp"
#include "trv/result.hpp"

#include <chrono>
#include <string>

namespace trv {

constexpr std::chrono::milliseconds k_http_action_timeout { 20'000 };  // the whole call
constexpr uint64_t k_http_action_body_limit = 1024 * 1024;             // bytes of the reply
constexpr size_t k_http_action_result_chars = 400;
constexpr size_t k_http_action_excerpt_chars = 240;  // of the reply of a failed status

// Success: the trimmed reply body cut to 400 characters ("…" last when cut). Failures name the
// method and address, or, for a body over 1 MiB, not UTF-8 or broken off, give the cause alone.
Result<std::string> run_http_action(const std::string& method, const std::string& url, const ActionHeaders& headers,
    const std::string& body, std::chrono::milliseconds timeout = k_http_action_timeout);

// The text whole when it has at most `limit` characters (Unicode scalar values), else its first
// limit - 1 characters and "…".
std::string text_excerpt(std::string_view text, size_t limit);

}  // namespace trv
