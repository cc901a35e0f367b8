// The query part of a request target as the routes decode it: the text up to the first line feed is the
// key looked up, the rest is the query. A number read by query_int is the decoded text of query_param.
#include "server/reply.hpp"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    auto cut = input.find('\n');
    auto key = cut == std::string_view::npos ? std::string_view("since") : input.substr(0, cut);
    auto query = cut == std::string_view::npos ? input : input.substr(cut + 1);

    auto text = trv::query_param(query, key);
    auto number = trv::query_int(query, key);
    if (number) {
        if (!text)
            std::abort();
        std::string_view digits = *text;
        if (!digits.empty() && digits.front() == '+')
            digits.remove_prefix(1);
        uint64_t again = 0;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), again);
        if (error != std::errc() || end != digits.data() + digits.size() || again != *number)
            std::abort();
    }
    return 0;
}
