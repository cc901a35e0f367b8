// The program's name and version, shared by the command line, banner, status, ping, pairing and discovery.
#pragma once

#include <string_view>

namespace trv {

constexpr std::string_view k_program_name = "trv-daemon";
constexpr std::string_view k_version = "0.7.7";
constexpr std::string_view k_platform = "linux";
constexpr std::string_view k_user_agent = "torvaline/0.7.7";
constexpr std::string_view k_folder_name = "torvaline";

}  // namespace trv
