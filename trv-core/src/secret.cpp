#include "trv/secret.hpp"

#include <openssl/crypto.h>

namespace trv {

void wipe(std::string& text)
{
    // The whole capacity: an earlier, longer value may still sit past the current size.
    text.resize(text.capacity());
    OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

bool secrets_equal(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    if (a.empty())
        return true;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace trv
