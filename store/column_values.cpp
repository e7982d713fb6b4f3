/*
 * Reads integers and dates out of column values. ReadInt64Column takes a stored integer directly
 * and passes other values as text to ReadInt64, which reports failure through ok. ReadDate tries
 * the quick byte reader first, then ParseDateText, and falls back to the current moment, so its
 * caller cannot tell a failed read from a date.
 */
#include "store/column_values.h"

#include "store/date_text.h"
#include "store/sqlite_connection.h"

#include <charconv>
#include <limits>
#include <optional>

namespace vantel {
namespace {

// The plain form a date text almost always has: digits, at most one separator, more digits.
// Read straight from the bytes; std::from_chars rounds exactly as ParseDateText does. Every
// other text goes the general way.
std::optional<double> ReadPlainDateText(QByteArrayView text, char decimalSeparator,
                                        bool readsEither) {
    // The text is copied because std::from_chars takes only '.' as the decimal point: "45000,5"
    // becomes "45000.5". Longer texts are left to ParseDateText.
    char buffer[64];
    const qsizetype n = text.size();
    if (n == 0 || n >= static_cast<qsizetype>(sizeof buffer)) {
        return std::nullopt;
    }
    int separators = 0;
    int digits = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            buffer[i] = c;
            // The counter goes up only when the character is an accepted separator, so the first
            // passes and a second ends the quick read.
            ++digits;
        } else if ((c == decimalSeparator || (readsEither && (c == '.' || c == ','))) &&
                   separators++ == 0) {
            buffer[i] = '.';
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0) {
        return std::nullopt;
    }
    double value = 0;
    const auto [end, error] = std::from_chars(buffer, buffer + n, value);
    if (error != std::errc() || end != buffer + n) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

Int64Text ReadInt64(QByteArrayView text) {
    const char* p = text.constData();
    const char* const end = p + text.size();
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    // The negative side reaches one further, which lets -9223372036854775808 be read.
    const std::uint64_t limit =
        negative ? std::uint64_t{1} << 63
                 : static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    std::uint64_t magnitude = 0;
    // An empty text or a lone sign fails with the value 0.
    bool ok = p != end;
    for (; p != end; ++p) {
        const int digit = *p - '0';
        // Tested before multiplying, so magnitude never passes limit: after 922337203685477580 a
        // positive number may still take the digit 7, but not 8.
        if (digit < 0 || digit > 9 ||
            magnitude > (limit - static_cast<std::uint64_t>(digit)) / 10) {
            ok = false;
            break;
        }
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(digit);
    }
    // Negating while unsigned keeps a magnitude of 2^63 from overflowing a signed type.
    const std::int64_t value =
        negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    return {value, ok};
}

double ReadDate(QByteArrayView text, const DateTextForm& form) {
    std::optional<double> date;
    // Only an ASCII separator survives the cast to char, and a digit as separator would be taken
    // for part of the number.
    if (form.separator.unicode() < 0x80 && !form.separator.isDigit()) {
        date =
            ReadPlainDateText(text, static_cast<char>(form.separator.unicode()), form.readsEither);
    }
    if (!date) {
        date = ParseDateText(QString::fromUtf8(text), form);
    }
    return date ? *date : NowDayCount();  // asking the clock costs a system call
}

// For a stored integer, text keeps whatever the caller had in it.
Int64Text ReadInt64Column(const StoreStatement& q, int column, QByteArrayView& text) {
    if (q.IsInteger(column)) {
        return {q.Int(column), true};
    }
    text = q.TextView(column);
    return ReadInt64(text);
}

}  // namespace vantel
