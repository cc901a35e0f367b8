// The encrypted frames of a keyed session: a big-endian u32 length, then nonce, ciphertext and tag.
#include "crypto.hpp"
#include "socket_io.hpp"

#include <algorithm>
#include <cstring>

namespace viiper {

namespace {

void put_u32_be(uint8_t* out, uint32_t value)
{
    for (int i = 3; i >= 0; --i, value >>= 8)
        out[i] = static_cast<uint8_t>(value);
}

size_t hand_out_pending(SessionReader& reader, uint8_t* buffer, size_t max)
{
    size_t count = std::min(max, reader.pending.size() - reader.pending_offset);
    std::memcpy(buffer, reader.pending.data() + reader.pending_offset, count);
    reader.pending_offset += count;
    return count;
}

}  // namespace

trv::Result<void> seal_frame(SessionWriter& writer, std::span<const uint8_t> plaintext, Deadline deadline)
{
    std::lock_guard lock(writer.mutex);
    uint64_t counter = writer.send_counter++;
    // The length field must hold the frame; no caller comes near that.
    if (plaintext.size() > UINT32_MAX - k_frame_overhead)
        return trv::make_error("Encryption failed");
    std::vector<uint8_t> frame(4 + k_frame_overhead + plaintext.size());
    put_u32_be(frame.data(), static_cast<uint32_t>(k_frame_overhead + plaintext.size()));
    uint8_t* nonce = frame.data() + 4;
    put_u32_be(nonce + 4, static_cast<uint32_t>(counter >> 32));
    put_u32_be(nonce + 8, static_cast<uint32_t>(counter));
    if (!aead_seal(writer.key, nonce, plaintext, nonce + k_frame_nonce_size))
        return trv::make_error("Encryption failed");
    TRY_VOID(send_all(writer.fd.get(), frame.data(), 4, deadline));
    return send_all(writer.fd.get(), frame.data() + 4, frame.size() - 4, deadline);
}

trv::Result<std::vector<uint8_t>> open_frame_body(const SecretKey& key, std::span<const uint8_t> body)
{
    std::vector<uint8_t> plaintext;
    if (body.size() < k_frame_overhead
        || !aead_open(key, body.data(), body.subspan(k_frame_nonce_size), plaintext))
        return trv::make_error("Decryption failed");
    return plaintext;
}

trv::Result<size_t> open_frame(SessionReader& reader, uint8_t* buffer, size_t max, Deadline deadline)
{
    std::lock_guard lock(reader.mutex);
    while (reader.pending_offset == reader.pending.size()) {
        uint8_t length_bytes[4];
        size_t first = TRY(receive_some(reader.fd.get(), length_bytes, 1, deadline));
        if (first == 0)
            return size_t { 0 };
        TRY_VOID(receive_exact(reader.fd.get(), length_bytes + 1, 3, deadline));
        uint32_t length = (uint32_t { length_bytes[0] } << 24) | (uint32_t { length_bytes[1] } << 16)
            | (uint32_t { length_bytes[2] } << 8) | length_bytes[3];
        if (length > k_max_frame_length)
            return trv::make_error("Packet too large");
        // Too short for a nonce and a tag: nothing in it can authenticate.
        if (length < k_frame_overhead)
            return trv::make_error("Decryption failed");
        std::vector<uint8_t> body(length);
        TRY_VOID(receive_exact(reader.fd.get(), body.data(), body.size(), deadline));
        reader.pending = TRY(open_frame_body(reader.key, body));
        reader.pending_offset = 0;
        // An empty frame hands out nothing; wait for the next one rather than report the end of stream.
    }
    return hand_out_pending(reader, buffer, max);
}

}  // namespace viiper
