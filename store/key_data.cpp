/*
 * Turns bytes into hex text and back by XOR with a key that repeats along the data, so the same
 * key undoes its own scrambling.
 */
#include "store/key_data.h"

namespace vantel {
namespace {

// Takes either letter case, though ScrambleText writes upper case; -1 lies outside 0 to 15 and so
// marks a bad digit.
int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

}  // namespace

QByteArray ScrambleText(const QByteArray& data, const QByteArray& key) {
    if (key.isEmpty()) {
        return {};
    }
    static constexpr char kDigits[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(data.size() * 2);
    for (qsizetype i = 0; i < data.size(); ++i) {
        // The unsigned type keeps both digit indexes within 0 to 15: 0x41 under key byte 0x6B
        // gives 0x2A, written as 2A.
        const auto b = static_cast<unsigned char>(data[i] ^ key[i % key.size()]);
        out.append(kDigits[b >> 4]);
        out.append(kDigits[b & 0x0F]);
    }
    return out;
}

QByteArray UnscrambleText(const QByteArray& hexText, const QByteArray& key) {
    if (key.isEmpty()) {
        return {};
    }
    const qsizetype n = hexText.size() / 2;
    QByteArray out;
    out.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        const int hi = HexValue(hexText[2 * i]);
        const int lo = HexValue(hexText[2 * i + 1]);
        if (hi < 0 || lo < 0) {
            return {};
        }
        out.append(static_cast<char>((hi << 4 | lo) ^ key[i % key.size()]));
    }
    return out;
}

}  // namespace vantel
