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

}  // namespace trv
