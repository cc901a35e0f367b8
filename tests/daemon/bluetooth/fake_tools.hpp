// Fake bluetoothctl and upower for the bluetooth tests: each run appends its arguments (one line) to a
// log, and answers from files the test writes under $HOME/fake/<key>.{out,err,code,sleep}. The key of a
// script run (no arguments) is "script-show" or "script-info" by its first input line; the key of an
// bluetoothctl run is its words joined by "_", without "--timeout N" and the device address; upower's
// is "upower-e" or "upower-i".
#pragma once

#include "test_support.hpp"

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace trv::test {

inline constexpr const char* k_fake_tool_script = R"sh(tool=$(basename "$0")
dir="$HOME/fake"
mkdir -p "$dir"
printf '%s\n' "$*" >> "$dir/$tool.log"
if [ $# -eq 0 ]; then
  input=$(cat)
  printf '%s\n--\n' "$input" >> "$dir/$tool.stdin"
  case "$input" in
    show*) key=script-show ;;
    *) key=script-info ;;
  esac
else
  key=""
  skip=0
  for word in "$@"; do
    if [ "$skip" = 1 ]; then skip=0; continue; fi
    case "$word" in
      --timeout) skip=1; continue ;;
      ??:??:??:??:??:??) continue ;;
    esac
    key="${key:+${key}_}$word"
  done
  key="$tool-$key"
  [ "$tool" = upower ] && key="upower$1"
fi
[ -f "$dir/$key.sleep" ] && sleep "$(cat "$dir/$key.sleep")"
[ -f "$dir/$key.out" ] && cat "$dir/$key.out"
[ -f "$dir/$key.err" ] && cat "$dir/$key.err" >&2
[ -f "$dir/$key.code" ] && exit "$(cat "$dir/$key.code")"
exit 0)sh";

class FakeBluetoothTools {
public:
    explicit FakeBluetoothTools(TempHome& home)
        : m_home(home)
    {
        // The runners write commands to a child that may already have exited; the daemon ignores
        // SIGPIPE at start, and so must a test that stands in for it.
        std::signal(SIGPIPE, SIG_IGN);
        home.add_tool("bluetoothctl", k_fake_tool_script);
        home.add_tool("upower", k_fake_tool_script);
    }

    // `key` as described above, e.g. "script-show", "bluetoothctl-pair", "upower-e".
    void answer(const std::string& key, const std::string& out, const std::string& err = {}, int code = 0)
    {
        write_text(dir() / (key + ".out"), out);
        write_text(dir() / (key + ".err"), err);
        write_text(dir() / (key + ".code"), std::to_string(code));
    }
    void delay(const std::string& key, double seconds) { write_text(dir() / (key + ".sleep"), std::to_string(seconds)); }

    // One entry per run of the tool: its arguments joined by spaces.
    std::vector<std::string> runs(const std::string& tool) const
    {
        std::vector<std::string> lines;
        std::string text = read_text(dir() / (tool + ".log"));
        for (size_t start = 0; start < text.size();) {
            size_t end = text.find('\n', start);
            lines.push_back(text.substr(start, end - start));
            start = end == std::string::npos ? text.size() : end + 1;
        }
        return lines;
    }
    std::string script_input() const { return read_text(dir() / "bluetoothctl.stdin"); }

    std::filesystem::path dir() const { return m_home.root() / "fake"; }

private:
    TempHome& m_home;
};

// Polls until the condition holds or the limit passes; returns the condition's last value.
inline bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace trv::test
