/*
 * Streams a release asset to disk by way of a side file. http_get_stream drives a Download: start
 * judges the response head and opens the file, append writes each chunk and publishes the count,
 * and either one stops the transfer by returning false with the reason in `failure`.
 * download_side_file then checks the outcome and removes what it wrote if anything failed.
 * download_to_file moves the finished side file over the target, so a failed transfer leaves the
 * target as it was.
 */
#include "update/lib/update.hpp"

#include "trv/fd.hpp"
#include "trv/files.hpp"
#include "trv/http_client.hpp"
#include "trv/text.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trv {

namespace {

// A Content-Length is plain digits only.
std::optional<uint64_t> plain_decimal(std::optional<std::string_view> text)
{
    if (!text || text->starts_with('+'))
        return std::nullopt;
    return parse_unsigned_decimal(*text);
}

// What the download's handlers learn while the body streams in.
struct Download {
    std::filesystem::path side;
    std::atomic<uint64_t>& progress;
    // Empty until start tries to open the side file, which tells the clean-up whether this run may
    // have left something to remove.
    std::optional<Fd> file;
    // Empty when the header is missing or is not a plain number; the size check at the end is then
    // skipped.
    std::optional<uint64_t> expected;
    uint64_t max_bytes = UINT64_MAX;
    uint64_t written = 0;
    std::optional<std::string> failure;

    // Status and announced size are judged before the file is opened, so a refused response leaves
    // an existing side file untouched.
    bool start(const HttpHead& head)
    {
        if (head.status < 200 || head.status > 299) {
            failure = "скачивание: HTTP " + std::to_string(head.status);
            return false;
        }
        expected = plain_decimal(head.header("Content-Length"));
        if (expected && *expected > max_bytes) {
            failure = too_large_text();
            return false;
        }
        // O_TRUNC discards the rest of an earlier attempt, as downloads start from the first byte.
        file.emplace(::open(side.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        if (file->get() < 0) {
            failure = side.string() + ": " + system_error_text(errno);
            return false;
        }
        return true;
    }

    std::string too_large_text() const { return "скачивание: файл больше " + std::to_string(max_bytes) + " байт"; }

    bool append(std::string_view chunk)
    {
        // `written` never exceeds `max_bytes`, so the subtraction cannot wrap, whereas a sum
        // could. With a limit of 100 and 90 written, a chunk of 10 passes and one of 11 is
        // refused. This also covers bodies whose length was not announced.
        if (chunk.size() > max_bytes - written) {
            failure = too_large_text();
            return false;
        }
        if (int error = write_all(file->get(), chunk); error != 0) {
            failure = "запись: " + system_error_text(error);
            return false;
        }
        written += chunk.size();
        progress.store(written);
        return true;
    }
};

}  // namespace

bool is_plain_file_name(std::string_view name)
{
    // The explicit length 3 keeps the NUL in the set; without it the literal would end before it.
    return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// "app.tar.gz" becomes "app.tar.gz.part", and ".config" becomes ".config.bin.part". The result
// stays in the target's folder, so the later rename does not have to move data between folders.
std::filesystem::path download_side_path(const std::filesystem::path& target)
{
    std::string name = target.filename().string();
    size_t dot = name.rfind('.');
    // A name that only starts with a dot has no extension; an extension that is not UTF-8 counts as none.
    if (dot == std::string::npos || dot == 0)
        name += ".bin.part";
    else if (!is_valid_utf8(std::string_view(name).substr(dot + 1)))
        name = name.substr(0, dot) + ".bin.part";
    else
        name += ".part";
    return target.parent_path() / name;
}

Result<uint64_t> download_side_file(const ReleaseAsset& asset, const std::filesystem::path& side,
    std::atomic<uint64_t>& progress, uint64_t max_bytes)
{
    auto folder = side.parent_path();
    if (!folder.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec)
            return make_error(system_error_text(ec.value()));
        ::chmod(folder.c_str(), 0700);
    }
    // Reset before the request, so a reader does not see the count of an earlier download.
    progress.store(0);

    Download download { .side = side, .progress = progress, .max_bytes = max_bytes };
    auto streamed = http_get_stream({ .url = asset.url },
        {
            .on_head = [&](const HttpHead& head) { return download.start(head); },
            .on_body = [&](std::string_view chunk) { return download.append(chunk); },
        });
    auto fail = [&](std::string text) {
        std::error_code ignored;
        if (download.file)
            std::filesystem::remove(download.side, ignored);
        return make_error(std::move(text));
    };
    // A handler's own reason comes first, because it is more exact than what the stream call
    // returns after being stopped.
    if (download.failure)
        return fail(*download.failure);
    if (!streamed)
        return fail("скачивание: " + streamed.error());
    if (!download.file)
        return make_error("скачивание: сервер не ответил");
    // Without an announced length a connection cut short cannot be told apart by size, so it is a read failure.
    if (streamed->end == HttpEnd::ClosedEarly && !download.expected)
        return fail(streamed->closed_early_text);
    // Closed explicitly, since some write errors show up only at close.
    if (!download.file->close())
        return fail("запись: " + system_error_text(errno));
    // Catches a body of the wrong length, for example 900 bytes where 1000 were announced.
    if (download.expected && *download.expected != download.written)
        return fail("скачано " + std::to_string(download.written) + " из " + std::to_string(*download.expected) + " байт");
    return download.written;
}

Result<uint64_t> download_to_file(const ReleaseAsset& asset, const std::filesystem::path& target,
    std::atomic<uint64_t>& progress, uint64_t max_bytes)
{
    auto side = download_side_path(target);
    uint64_t written = TRY(download_side_file(asset, side, progress, max_bytes));
    std::error_code ec;
    std::filesystem::remove(target, ec);
    // Overwrites the error of the removal, so a target that did not exist counts as no failure.
    // The side file was created as 0600, hence the new mode after the move.
    std::filesystem::rename(side, target, ec);
    if (ec)
        return make_error(system_error_text(ec.value()));
    ::chmod(target.c_str(), 0755);
    return written;
}

}  // namespace trv
