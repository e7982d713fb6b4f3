// The sealed form of a profile's key data: it opens only with the installation key it was
// sealed under and only in the row it was written for, and tells a wrong key from damage.
#include "store/sealed_key_data.h"
#include "store/key_data.h"
#include "store/sec_profile.h"

#include <gtest/gtest.h>

namespace vantel {
namespace {

const QByteArray kKey = "AbCdEfGhIjKlMnOpQrSt";
const QByteArray kOtherKey = "ZyXwVuTsRqPoNmLkJiHg";
// The longest text a profile makes: sector 31, ten-character password.
const QByteArray kPlain = "31:0000A1A2A3A4A5A6:0000B1B2B3B4B5B6:1:0000FFFFFFFFFFFF:0123456789";

TEST(SealedKeyData, OpensWithItsKeyAndRowAndGivesNothingAway) {
    const QByteArray sealed = SealKeyData(kPlain, kKey, 7);
    const OpenedKeyData opened = OpenSealedKeyData(sealed, kKey, 7);
    ASSERT_EQ(opened.outcome, KeyDataOpening::Opened);
    EXPECT_EQ(opened.plain, kPlain);

    // "S1:", eight hex digits of key id, ":", base64 of 24 nonce bytes, the text and a 16-byte
    // tag: 156 characters for the longest text.
    EXPECT_TRUE(IsSealedKeyData(sealed));
    EXPECT_EQ(sealed.size(), 156);
    EXPECT_EQ(sealed.indexOf(':', 3), 11);
    EXPECT_FALSE(IsSealedKeyData(ScrambleText(kPlain, kKey)));
    EXPECT_FALSE(sealed.contains("A1A2A3"));
    EXPECT_FALSE(sealed.contains(kKey));
    // A fresh nonce every time: the same keys never give the same text.
    EXPECT_NE(SealKeyData(kPlain, kKey, 7), sealed);
    // The key id is the key's, not the text's or the row's.
    EXPECT_EQ(SealKeyData("x", kKey, 8).left(12), sealed.left(12));
    EXPECT_NE(SealKeyData(kPlain, kOtherKey, 7).left(12), sealed.left(12));
}

TEST(SealedKeyData, TellsAWrongKeyFromDamage) {
    const QByteArray sealed = SealKeyData(kPlain, kKey, 7);
    const qsizetype body = sealed.indexOf(':', 3) + 1;
    QByteArray flipped = sealed;
    flipped[body + 40] = flipped[body + 40] == 'A' ? 'B' : 'A';
    QByteArray badId = sealed;
    badId[4] = 'x';
    struct Case {
        const char* what;
        QByteArray text;
        QByteArray key;
        std::int32_t profileId;
        KeyDataOpening outcome;
    };
    const Case cases[] = {
        {"another installation key", sealed, kOtherKey, 7, KeyDataOpening::WrongKey},
        {"moved to another profile's row", sealed, kKey, 8, KeyDataOpening::Damaged},
        {"a byte changed", flipped, kKey, 7, KeyDataOpening::Damaged},
        {"cut short", sealed.chopped(8), kKey, 7, KeyDataOpening::Damaged},
        {"cut to the nonce", sealed.left(body + 32), kKey, 7, KeyDataOpening::Damaged},
        {"not base64", sealed.left(body) + "!!!!" + sealed.mid(body + 4), kKey, 7,
         KeyDataOpening::Damaged},
        {"nothing after the prefix", "S1:", kKey, 7, KeyDataOpening::Damaged},
        {"a key id that is none", badId, kKey, 7, KeyDataOpening::Damaged},
    };
    for (const Case& c : cases) {
        const OpenedKeyData opened = OpenSealedKeyData(c.text, c.key, c.profileId);
        EXPECT_EQ(opened.outcome, c.outcome) << c.what;
        EXPECT_TRUE(opened.plain.isEmpty()) << c.what;
    }
}

TEST(SealedKeyData, ProfileReadsEitherFormAndKeepsItsFieldsWhenASealedTextDoesNotOpen) {
    TSecProfile p;
    p.SetProfileId(5);
    p.Sector = 12;
    p.KeyA = 0x0123456789AB;
    p.KeyB = 0xBA9876543210;
    p.PrevKeyB = 0xFFFFFFFFFFFF;
    p.Password = QStringLiteral("пароль:1");
    for (const KeyDataForm form : {KeyDataForm::Scrambled, KeyDataForm::Sealed}) {
        const QByteArray text = p.BuildKeyData(kKey, form);
        EXPECT_EQ(IsSealedKeyData(text), form == KeyDataForm::Sealed);
        TSecProfile q;
        q.SetProfileId(5);
        ASSERT_EQ(q.ApplyKeyData(text, kKey), KeyDataOpening::Opened);
        EXPECT_EQ(q.FormatKeyData(), p.FormatKeyData());
    }
    const QByteArray sealed = p.BuildKeyData(kKey, KeyDataForm::Sealed);
    TSecProfile wrongRow;
    wrongRow.SetProfileId(6);
    EXPECT_EQ(wrongRow.ApplyKeyData(sealed, kKey), KeyDataOpening::Damaged);
    TSecProfile wrongKey;
    wrongKey.SetProfileId(5);
    EXPECT_EQ(wrongKey.ApplyKeyData(sealed, kOtherKey), KeyDataOpening::WrongKey);
    for (const TSecProfile* q : {&wrongRow, &wrongKey}) {
        EXPECT_EQ(q->Sector, 1);
        EXPECT_EQ(q->KeyA, 0u);
        EXPECT_TRUE(q->Password.isEmpty());
    }
}

}  // namespace
}  // namespace vantel
