// Deriving the key costs about 50 ms of CPU and every request opens a connection, so the derived key is
// kept for the last key text seen. Only a digest of that text is kept beside it, never the text.
#include "crypto.hpp"

#include <mutex>
#include <openssl/crypto.h>

namespace viiper {

namespace {

struct KeyCache {
    std::mutex mutex;
    bool filled = false;
    Digest text_digest {};
    SecretKey key;

    void clear()
    {
        key.wipe();
        OPENSSL_cleanse(text_digest.data(), text_digest.size());
        filled = false;
    }
};

KeyCache& key_cache()
{
    static KeyCache cache;
    return cache;
}

}  // namespace

SecretKey cached_key(std::string_view key_text)
{
    Digest digest = sha256({ as_bytes(key_text) });
    auto& cache = key_cache();
    {
        std::lock_guard lock(cache.mutex);
        if (cache.filled && CRYPTO_memcmp(cache.text_digest.data(), digest.data(), digest.size()) == 0)
            return cache.key;
    }
    // Derived outside the lock: concurrent first requests may each derive, which costs time, not results.
    SecretKey key = derive_key(key_text);
    std::lock_guard lock(cache.mutex);
    cache.clear();
    cache.key = key;
    cache.text_digest = digest;
    cache.filled = true;
    return key;
}

void forget_cached_key()
{
    auto& cache = key_cache();
    std::lock_guard lock(cache.mutex);
    cache.clear();
}

}  // namespace viiper
