/*
 * Turns a security profile into the key-data text its database row stores, and back. Writing runs
 * from FormatKeyData, which lays out the plain text, to BuildKeyData, which seals or scrambles it;
 * reading runs from ApplyKeyData, which undoes the form it finds, to ParseKeyData, which fills the
 * fields. A sealed text is tied to the profile id, so SetProfileId must come before either
 * direction.
 */
#include "store/sec_profile.h"

#include "store/date_text.h"
#include "store/key_data.h"
#include "store/store_error.h"
#include "store/win1251.h"

#include <QList>

namespace vantel {
namespace {

constexpr char kSeparator = ':';
// Takes the place of a colon inside a password, which would otherwise end the item early: "a:b" is
// stored, and read back, as "aъb".
constexpr char kColonStandIn = static_cast<char>(0xFA);  // "ъ" in Windows-1251
constexpr int kItemCount = 6;

[[noreturn]] void ThrowNotANumber(const QByteArray& item) {
    throw ConversionError(
        QStringLiteral("'%1' is not a valid integer value").arg(FromWindows1251(item)));
}

// toInt ignores blanks around a number, so they are refused separately: "12" reads as 12, " 12"
// throws.
std::int32_t ReadDecimal(const QByteArray& item) {
    bool ok = false;
    const int value = item.toInt(&ok, 10);
    if (!ok || item.isEmpty() || item.front() == ' ' || item.back() == ' ') {
        ThrowNotANumber(item);
    }
    return value;
}

std::uint64_t ReadHex(const QByteArray& item) {
    // Sixteen digits fill 64 bits exactly, so the shift below never pushes a digit out. "1F" gives
    // 1, then 1 * 16 + 15 = 31.
    bool ok = !item.isEmpty() && item.size() <= 16;
    std::uint64_t value = 0;
    for (char c : item) {
        int digit = -1;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        }
        if (digit < 0) {
            ok = false;
            break;
        }
        value = value << 4 | static_cast<std::uint64_t>(digit);
    }
    if (!ok) {
        ThrowNotANumber(item);
    }
    return value;
}

QByteArray Hex16(std::uint64_t key) {
    return QByteArray::number(static_cast<qulonglong>(key), 16).toUpper().rightJustified(16, '0');
}

}  // namespace

TSecProfile::TSecProfile() : ModifDate(NowDayCount()) {}

void TSecProfile::SetProfileId(std::int32_t newId) {
    if (newId != id_) {
        id_ = newId;
        Activated = false;
    }
}

QByteArray TSecProfile::FormatKeyData() const {
    QByteArray password = ToWindows1251(Password);
    password.replace(kSeparator, kColonStandIn);
    QByteArray text;
    text.append(QByteArray::number(Sector)).append(kSeparator);
    text.append(Hex16(KeyA)).append(kSeparator);
    text.append(Hex16(KeyB)).append(kSeparator);
    text.append(QByteArray::number(KeyDataFlag)).append(kSeparator);
    text.append(Hex16(PrevKeyB)).append(kSeparator);
    text.append(password);
    return text;
}

void TSecProfile::ParseKeyData(const QByteArray& text) {
    int runs = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A run starts at a non-colon that is first or follows a colon, so only non-empty items
        // count: "1::A" has two. With a count other than six the fields stay as they were and
        // nothing is thrown.
        if (text[i] != kSeparator && (i == 0 || text[i - 1] == kSeparator)) {
            ++runs;
        }
    }
    if (runs != kItemCount) {
        return;
    }
    // Items by position; the sixth runs up to a sixth colon or to the end.
    QList<QByteArray> items = text.split(kSeparator);
    while (items.size() < kItemCount) {
        items.append(QByteArray());
    }
    Sector = static_cast<std::uint8_t>(ReadDecimal(items[0]));
    KeyA = ReadHex(items[1]);
    KeyB = ReadHex(items[2]);
    KeyDataFlag = static_cast<std::uint8_t>(ReadDecimal(items[3]));
    PrevKeyB = ReadHex(items[4]);
    Password = FromWindows1251(items[5]);
}

bool TSecProfile::ReadsAsKeyData(const QByteArray& plain) {
    // Six items, as ParseKeyData reads them; a wrong scramble key leaves bytes that are not.
    qsizetype items = 0;
    // The count is checked here because ParseKeyData returns quietly on a wrong one, so the lack
    // of an exception would prove nothing.
    for (const QByteArray& item : plain.split(kSeparator)) {
        items += item.isEmpty() ? 0 : 1;
    }
    if (items != kItemCount) {
        return false;
    }
    try {
        TSecProfile profile;
        profile.ParseKeyData(plain);
    } catch (const ConversionError&) {
        return false;
    }
    return true;
}

QByteArray TSecProfile::BuildKeyData(const QByteArray& installationKey, KeyDataForm form) const {
    QByteArray plain = FormatKeyData();
    // Declared after plain, so it is destroyed first and wipes the buffer while that still exists,
    // once the result has been built.
    const WipeOnExit wipe(plain);
    return form == KeyDataForm::Sealed ? SealKeyData(plain, installationKey, id_)
                                       : ScrambleText(plain, installationKey);
}

KeyDataOpening TSecProfile::ApplyKeyData(const QByteArray& text,
                                         const QByteArray& installationKey) {
    // A row without key data counts as opened and changes no field.
    if (text.isEmpty()) {
        return KeyDataOpening::Opened;
    }
    OpenedKeyData opened =
        IsSealedKeyData(text)
            ? OpenSealedKeyData(text, installationKey, id_)
            : OpenedKeyData{KeyDataOpening::Opened, UnscrambleText(text, installationKey)};
    // Also covers the case where ParseKeyData throws on an unreadable number.
    const WipeOnExit wipe(opened.plain);
    if (opened.outcome == KeyDataOpening::Opened) {
        ParseKeyData(opened.plain);
    }
    return opened.outcome;
}

}  // namespace vantel
