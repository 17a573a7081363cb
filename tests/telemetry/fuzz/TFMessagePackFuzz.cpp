// libFuzzer target for the MessagePack unpacker: the bytes may come from the network (the
// handshake reply) or from damaged cache files, so unpacking must neither crash, read out of
// bounds nor allocate without bound. Whatever unpacks must pack, unpack and pack again to the
// same bytes (bytes, not values: a NaN is not equal to itself).
#include <telemetry/TFMessagePack.h>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto value = TFMessagePack::unpack(data, size);
    if (!value)
        return 0;
    auto packed = TFMessagePack::pack(*value);
    auto again = TFMessagePack::unpack(packed);
    if (!again || TFMessagePack::pack(*again) != packed)
        std::abort();

    // The cursor alone, as the crash-time readers use it.
    tf_msgpack_unpack_cursor cursor;
    tf_msgpack_unpack_init_msgpack_data(&cursor, data, size);
    for (int steps = 0; steps < 4096; ++steps) {
        int kind = tf_msgpack_unpack_next(&cursor);
        if (kind == TF_MSGPACK_ERROR)
            break;
        if (kind >= TF_MSGPACK_FIX_RAW && kind <= TF_MSGPACK_RAW32) {
            std::uint32_t length = tf_msgpack_unpack_raw_length_and_next(&cursor);
            const std::uint8_t* body = tf_msgpack_unpack_raw_pointer(&cursor);
            volatile std::uint8_t sink = 0;
            for (std::uint32_t i = 0; body && i < length; ++i)
                sink = static_cast<std::uint8_t>(sink ^ body[i]);
        }
    }
    return 0;
}
