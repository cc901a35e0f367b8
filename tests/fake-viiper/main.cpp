// The fake VIIPER server as a program of its own, started the way the daemon starts the real one:
// `server --api.addr=127.0.0.1:<port> --usb.addr=... --log.level=...`. Like the real server it reads its
// key once at start from the user's key file (FAKE_VIIPER_KEY, when set, wins), logs a line and serves
// until it is killed. It refuses any address but 127.0.0.1. FAKE_VIIPER_FAULT=silent makes it a hung VIIPER:
// it accepts and never answers.
#include "fake_viiper.hpp"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

std::string trimmed(std::string text)
{
    auto blank = [](char ch) { return ch == ' ' || ch == '\n' || ch == '\r' || ch == '\t'; };
    while (!text.empty() && blank(text.back()))
        text.pop_back();
    size_t start = 0;
    while (start < text.size() && blank(text[start]))
        ++start;
    return text.substr(start);
}

std::optional<std::string> key_from_file()
{
    std::string base;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
        base = config;
    else if (const char* home = std::getenv("HOME"))
        base = std::string(home) + "/.config";
    std::ifstream file(base + "/github.com/Alia5/viiper/viiper.key.txt");
    std::stringstream text;
    text << file.rdbuf();
    std::string key = trimmed(text.str());
    if (key.empty())
        return std::nullopt;
    return key;
}

}  // namespace

int main(int argc, char** argv)
{
    std::optional<uint16_t> port;
    const std::string prefix = "--api.addr=127.0.0.1:";
    for (int i = 1; i < argc; ++i)
        if (std::string arg = argv[i]; arg.starts_with(prefix))
            port = static_cast<uint16_t>(std::stoul(arg.substr(prefix.size())));
    if (argc < 2 || std::string(argv[1]) != "server" || !port) {
        std::cerr << "usage: server --api.addr=127.0.0.1:<port>\n";
        return 2;
    }
    std::optional<std::string> key;
    if (const char* given = std::getenv("FAKE_VIIPER_KEY"))
        key = std::string(given);
    else
        key = key_from_file();
    trv::test::FakeViiper server(key, *port);
    if (const char* fault = std::getenv("FAKE_VIIPER_FAULT"); fault && std::string(fault) == "silent")
        server.set_fault(trv::test::ViiperFault::Silent);
    std::cout << "\x1b[32mINFO\x1b[0m API server listening on " << server.address()
              << (key ? " (keyed)" : " (plain)") << std::endl;
    for (;;)
        ::pause();
}
