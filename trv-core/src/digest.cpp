/*
 * Computes SHA-256 digests as lowercase hex, of bytes in memory or of a file read in 64 KiB
 * chunks. Both routes take an initialised context from new_context, feed it data and let finish
 * encode the result. The context is owned by a unique_ptr, so early returns free it too.
 */
#include "trv/digest.hpp"

#include "trv/fd.hpp"
#include "trv/files.hpp"
#include "trv/text.hpp"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <openssl/evp.h>
#include <unistd.h>

namespace trv {

namespace {

using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

std::string hex_of(const unsigned char* bytes, unsigned size)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < size; ++i) {
        // The high four bits come first: byte 0x3A becomes "3a".
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

DigestContext new_context()
{
    DigestContext context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // A context that fails to initialise is dropped, so callers need only test for null.
    if (context && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        context.reset();
    return context;
}

std::string finish(EVP_MD_CTX* context)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    if (EVP_DigestFinal_ex(context, digest, &size) != 1)
        return "";
    return hex_of(digest, size);
}

}  // namespace

std::string sha256_hex(std::string_view bytes)
{
    auto context = new_context();
    if (!context || EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) != 1)
        return "";
    return finish(context.get());
}

Result<std::string> sha256_file_hex(const std::filesystem::path& path)
{
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return make_error(system_error_text(errno));
    auto context = new_context();
    if (!context)
        return make_error("SHA-256 недоступен");
    char buffer[65536];
    while (true) {
        // A read may fill only part of the buffer, so just n bytes are hashed; zero means end of
        // file.
        size_t n = TRY(read_some(fd.get(), buffer, sizeof buffer));
        if (n == 0)
            break;
        EVP_DigestUpdate(context.get(), buffer, n);
    }
    return finish(context.get());
}

}  // namespace trv
