/*
 * Checks the installer's helper functions on literal input: the component table, the reading of
 * VIIPER's help output, the package manager commands, checksum lines, ELF headers and the systemd
 * unit in a cgroup text. No test starts a process or touches a file, and none depends on another.
 * The results matter to the job code, which relies on them to choose commands and to refuse a
 * download.
 */
#include "install/lib/components.hpp"
#include "trv/digest.hpp"
#include "trv/systemd_user.hpp"

#include <gtest/gtest.h>

namespace trv {
namespace {

TEST(Components, TableOrderAndPackageIds)
{
    std::vector<std::string> ids;
    for (const auto& row : component_table())
        ids.emplace_back(row.id);
    // The order is part of the contract: other tests pick their rows by position, and the commands
    // and the page list components in it.
    EXPECT_EQ(ids, (std::vector<std::string> { "viiper", "usbip", "grim", "ffmpeg", "ydotool", "wtype", "krfb" }));
    // A component's program can differ from its id; detection has to look for the program.
    EXPECT_EQ(component_table().back().program, "krfb-virtualmonitor");
    EXPECT_FALSE(is_package_component("viiper"));
    // An id that is not in the table is not a package either.
    EXPECT_FALSE(is_package_component("vdd"));
    EXPECT_TRUE(is_package_component("krfb"));
}

TEST(Components, ViiperHelpText)
{
    struct Case {
        const char* label;
        // The fields are the exit code, whether a signal ended the run, standard output and
        // standard error.
        HelpRun run;
        Result<std::string> expected;
    };
    // An empty string is a success: this is VIIPER, but it names no version. After a failed run
    // the first non-blank line of standard error is quoted, or of standard output if there is
    // none. A version counts just at the start of a line, leading spaces aside.
    const Case cases[] = {
        { "version line", { 0, false, "viiper - virtual USB\n  Version: 0.9.1 \n", "" }, std::string("0.9.1") },
        { "no version line", { 0, false, "Usage: viiper [flags]\n", "" }, std::string() },
        { "version must start the line", { 0, false, "viiper\nBuild Version: 2\n", "" }, std::string() },
        { "not viiper", { 0, false, "\n  usage: other tool\n", "" }, make_error("это не VIIPER: usage: other tool") },
        { "exit 1 with stderr", { 1, false, "viiper", "\n bad flag\n" }, make_error("справка не открылась (код 1): bad flag") },
        { "exit 2, stdout only", { 2, false, "viiper: broken\n", "" }, make_error("справка не открылась (код 2): viiper: broken") },
        { "signal", { -1, true, "", "" }, make_error("справка не открылась (остановлен сигналом): ") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto got = viiper_version_from_help(c.run);
        // Fatal, because the next line takes the value or the error depending on this answer.
        ASSERT_EQ(got.ok(), c.expected.ok());
        EXPECT_EQ(got.ok() ? *got : got.error(), c.expected.ok() ? *c.expected : c.expected.error());
    }
    std::string long_line(200, 'x');
    // The limit is 160 characters with the ellipsis: 159 of the text and one for "…".
    EXPECT_EQ(first_line_shortened(long_line), std::string(159, 'x') + "…");
    std::string cyrillic;
    for (int i = 0; i < 170; ++i)
        cyrillic += "ж";
    // Each letter takes two bytes in UTF-8, and the cut counts characters: 159 * 2 + 3 = 321
    // bytes. A cut by bytes could split a letter.
    EXPECT_EQ(first_line_shortened(cyrillic).size(), 159 * 2 + std::string("…").size());
}

TEST(Components, PackageCommands)
{
    std::vector<std::string> got;
    for (const auto& manager : package_managers())
        got.push_back(std::string(manager.program) + " " + [&] {
            // Joins the arguments with single spaces, so that a whole command can be compared as
            // one string.
            std::string words;
            for (const auto& arg : package_install_args(manager, { "grim", "ffmpeg" }))
                words += (words.empty() ? "" : " ") + arg;
            return words;
        }());
    EXPECT_EQ(got, (std::vector<std::string> {
                       "pacman -S --needed --noconfirm grim ffmpeg",
                       "apt-get install -y grim ffmpeg",
                       "dnf install -y grim ffmpeg",
                       "zypper --non-interactive install grim ffmpeg",
                   }));
}

TEST(Components, ChecksumLinesAndElfHeaders)
{
    std::string digest = sha256_hex("abc");
    EXPECT_EQ(digest, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    std::string upper = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
    // The line for the other file is passed over, and the upper-case digest comes back in lower
    // case, ready to compare with sha256_hex.
    EXPECT_EQ(expected_sha256("0000  other\n" + upper + "  viiper-linux-amd64\n", k_viiper_asset), digest);
    // The star is sha256sum's mark for binary mode. The last line may lack its newline.
    EXPECT_EQ(expected_sha256(digest + " *viiper-linux-amd64", k_viiper_asset), digest);
    EXPECT_EQ(expected_sha256("nothing here\n", k_viiper_asset), std::nullopt);
    // The name matches, but "zz" is no digest, so the line counts as absent.
    EXPECT_EQ(expected_sha256("zz  viiper-linux-amd64\n", k_viiper_asset), std::nullopt);

    // The length is given because the bytes contain zeros. The literal is split after \x7f, as the
    // E would otherwise be read as another hex digit. Byte 4 is the class, 2 for 64-bit, and bytes
    // 18 and 19 hold the machine, 0x3e for x86-64.
    std::string elf("\x7f" "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x02\0\x3e\0", 20);
    EXPECT_TRUE(is_elf_x86_64(elf));
    std::string arm = elf;
    arm[18] = '\xb7';  // aarch64
    EXPECT_FALSE(is_elf_x86_64(arm));
    std::string elf32 = elf;
    elf32[4] = 1;
    EXPECT_FALSE(is_elf_x86_64(elf32));
    EXPECT_FALSE(is_elf_x86_64("#!/bin/sh\necho viiper\n"));
    // Ten bytes end before the machine field, so the length has to be checked first.
    EXPECT_FALSE(is_elf_x86_64(elf.substr(0, 10)));
}

TEST(SystemdUser, UnitFromCgroup)
{
    struct Case {
        const char* label;
        std::string text;
        std::optional<std::string> unit;
        bool user;
    };
    const Case cases[] = {
        { "user service", "0::/user.slice/user-1000.slice/user@1000.service/app.slice/trv-daemon.service\n", "trv-daemon.service", true },
        { "system service", "0::/system.slice/trv-daemon.service\n", "trv-daemon.service", false },
        { "root cgroup", "0::/\n", std::nullopt, false },
        { "session scope", "0::/user.slice/user-1000.slice/session-2.scope\n", std::nullopt, false },
        { "v1 lines, first service wins", "12:pids:/user.slice\n1:name=systemd:/user.slice/user-1000.slice/user@1000.service/app.slice/x.service\n0::/system.slice/y.service\n", "x.service", true },
        { "too few colons", "garbage.service\n", std::nullopt, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto unit = unit_from_cgroup(c.text);
        ASSERT_EQ(unit.has_value(), c.unit.has_value());
        if (unit) {
            EXPECT_EQ(unit->name, *c.unit);
            EXPECT_EQ(unit->user, c.user);
        }
    }
}

}  // namespace
}  // namespace trv
