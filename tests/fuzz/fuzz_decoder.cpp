#include "decoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Any bytes decode without fault to at most three bytes per four characters, and any bytes,
// encoded in either alphabet with or without padding, decode back to themselves.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    if (base64_decode(input).size() * 4 > input.size() * 3)
        std::abort();
    for (const auto options : {QByteArray::Base64Options(QByteArray::Base64Encoding),
                               QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals}) {
        if (base64_decode(input.toBase64(options)) != input)
            std::abort();
    }
    return 0;
}
