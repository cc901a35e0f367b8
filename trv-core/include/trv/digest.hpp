// SHA-256 digests of byte strings and files, as 64 lower-case hex digits (OpenSSL EVP). Stateless.
#pragma once

#include "trv/result.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace trv {

std::string sha256_hex(std::string_view bytes);
// Reads the file in chunks, so its size does not matter.
Result<std::string> sha256_file_hex(const std::filesystem::path& path);

}  // namespace trv
