/*
 * Converts text between UTF-16 and Windows-1251 unit by unit: ASCII and the range U+0410..U+044F
 * go by offset, bytes 80..BF through one table that both directions share, so an edit to it
 * changes encoding and decoding together. Nothing is reported as an error; what has no counterpart
 * is replaced and does not survive a round trip.
 */
#include "store/win1251.h"

#include <array>

namespace vantel {
namespace {

// Code points of bytes 80..BF; C0..FF are U+0410..U+044F. 0 marks the one unassigned byte.
constexpr std::array<char16_t, 64> kHigh = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
};

char ByteFor(char16_t c) {
    if (c < 0x80) {
        return static_cast<char>(c);
    }
    if (c >= 0x0410 && c <= 0x044F) {
        return static_cast<char>(0xC0 + (c - 0x0410));
    }
    // The index is the byte's distance from 0x80: U+0401 stands at index 40 and gives 0xA8. U+0000
    // has already returned as ASCII, so it cannot match the 0 mark.
    for (std::size_t i = 0; i < kHigh.size(); ++i) {
        if (kHigh[i] == c) {
            return static_cast<char>(0x80 + i);
        }
    }
    return '?';
}

}  // namespace

QByteArray ToWindows1251(const QString& text) {
    QByteArray out;
    out.reserve(text.size());
    for (QChar c : text) {
        out.append(ByteFor(c.unicode()));
    }
    return out;
}

QString FromWindows1251(const QByteArray& bytes) {
    QString out;
    out.reserve(bytes.size());
    for (char b : bytes) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the ASCII test
        // without this cast.
        const auto u = static_cast<unsigned char>(b);
        if (u < 0x80) {
            out.append(QChar(u));
        } else if (u >= 0xC0) {
            out.append(QChar(static_cast<char16_t>(0x0410 + (u - 0xC0))));
        } else {
            const char16_t c = kHigh[u - 0x80];
            out.append(c ? QChar(c) : QChar(QChar::ReplacementCharacter));
        }
    }
    return out;
}

}  // namespace vantel
