#pragma once

#include "store/key_data_form.h"
#include "store/sealed_key_data.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace vantel {

// The built-in profiles every new database starts with: "Пустой" and "Транспортный".
inline constexpr std::int32_t kEmptyProfileId = 1;
inline constexpr std::int32_t kTransportProfileId = 2;

// The public MIFARE Classic factory key, found on every blank card.
inline constexpr std::uint64_t kFactoryCardKey = 0xFFFF'FFFF'FFFFULL;

// One security profile: card sector, keys and the password that guards them.
// Keys are 48-bit values held in the low 48 bits.
class TSecProfile {
public:
    TSecProfile();

    std::int32_t PrevProfileId = 0;
    bool Activated = false;
    std::int32_t Protected = 0;
    std::int32_t UseOrigCardId = 0;
    QString Caption = QStringLiteral("<no name>");
    double ModifDate = 0;  // day count since 1899-12-30, time of day as the fraction
    std::uint8_t Sector = 1;
    std::uint64_t KeyA = 0;
    std::uint64_t KeyB = 0;
    QString Password;
    std::uint8_t KeyDataFlag = 1;
    std::uint64_t PrevKeyB = 0;

    std::int32_t Id() const { return id_; }
    void SetProfileId(std::int32_t newId);

    // Plain key-data text: sector:keyA:keyB:flag:prevKeyB:password, a string of bytes.
    QByteArray FormatKeyData() const;
    // Sets the fields from a plain key-data text; throws ConversionError when an item is
    // not a number (the fields set before it keep their new values).
    void ParseKeyData(const QByteArray& text);

    // Whether a plain key-data text holds the six items of a profile, each readable.
    static bool ReadsAsKeyData(const QByteArray& plain);

    // The stored forms, with the installation key (KeyDataScrambleKey); a sealed text belongs
    // to this profile's id and opens for no other.
    QByteArray BuildKeyData(const QByteArray& installationKey,
                            KeyDataForm form = KeyDataForm::Scrambled) const;
    // Reads either form, told by its prefix. A sealed text that does not open leaves the fields
    // as they were; a scrambled one is taken as it decodes (Opened).
    KeyDataOpening ApplyKeyData(const QByteArray& text, const QByteArray& installationKey);

private:
    std::int32_t id_ = 0;
};

}  // namespace vantel
