#include "decoder.h"

#include <array>
#include <cstdint>

namespace {

constexpr int NotInAlphabet = -1;

// Both alphabets at once: "+" and "-" are 62, "/" and "_" are 63.
constexpr std::array<int, 256> makeSextetTable()
{
    std::array<int, 256> table{};
    table.fill(NotInAlphabet);
    for (int i = 0; i < 26; ++i) {
        table[size_t('A' + i)] = i;
        table[size_t('a' + i)] = 26 + i;
    }
    for (int i = 0; i < 10; ++i)
        table[size_t('0' + i)] = 52 + i;
    table[size_t('+')] = table[size_t('-')] = 62;
    table[size_t('/')] = table[size_t('_')] = 63;
    return table;
}

constexpr std::array<int, 256> sextetOf = makeSextetTable();

} // namespace

QByteArray base64_decode(const QByteArray &input)
{
    // Every four characters give at most three bytes. Written through a pointer: appending byte
    // by byte took most of the time on large documents.
    QByteArray output(input.size() / 4 * 3 + 3, Qt::Uninitialized);
    char *end = output.data();
    std::uint32_t accumulator = 0;
    int bits = -8;
    for (const char c : input) {
        if (c == '=') {
            // Padding closes a piece; the next piece starts on a fresh byte boundary.
            accumulator = 0;
            bits = -8;
            continue;
        }
        const int sextet = sextetOf[static_cast<unsigned char>(c)];
        if (sextet == NotInAlphabet)
            continue;
        accumulator = ((accumulator << 6) | std::uint32_t(sextet)) & 0xFFFFFFu;
        bits += 6;
        if (bits >= 0) {
            *end++ = char((accumulator >> bits) & 0xFFu);
            bits -= 8;
        }
    }
    output.truncate(end - output.constData());
    return output;
}
