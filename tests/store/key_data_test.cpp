#include "store/key_data.h"
#include "store/sec_profile.h"
#include "store/store_error.h"

#include <gtest/gtest.h>

namespace vantel {
namespace {

const QByteArray kKey = "AbCdEfGhIjKlMnOpQrSt";

TEST(SecProfile, NewProfileHasConstructionValues) {
    TSecProfile p;
    EXPECT_EQ(p.Caption, "<no name>");
    EXPECT_EQ(p.Sector, 1);
    EXPECT_EQ(p.KeyDataFlag, 1);
    EXPECT_EQ(p.KeyA, 0u);
    EXPECT_EQ(p.KeyB, 0u);
    EXPECT_EQ(p.PrevKeyB, 0u);
    EXPECT_TRUE(p.Password.isEmpty());
    EXPECT_FALSE(p.Activated);
    EXPECT_EQ(p.Id(), 0);
    EXPECT_EQ(p.PrevProfileId, 0);
    EXPECT_EQ(p.Protected, 0);
    EXPECT_EQ(p.UseOrigCardId, 0);
    EXPECT_GT(p.ModifDate, 45000.0);
}

TEST(SecProfile, SetProfileIdClearsActivationOnlyOnChange) {
    TSecProfile p;
    p.SetProfileId(5);
    p.Activated = true;
    p.SetProfileId(5);
    EXPECT_TRUE(p.Activated);
    p.SetProfileId(6);
    EXPECT_FALSE(p.Activated);
    EXPECT_EQ(p.Id(), 6);
}

TEST(KeyData, FormatsItemsAndReplacesColonsInPassword) {
    TSecProfile p;
    p.KeyA = p.KeyB = p.PrevKeyB = 0xFFFFFFFFFFFF;
    p.Password = "pass";
    EXPECT_EQ(p.FormatKeyData(), "1:0000FFFFFFFFFFFF:0000FFFFFFFFFFFF:1:0000FFFFFFFFFFFF:pass");
    p.Sector = 31;
    p.KeyA = 0;
    p.Password = "a:b";
    EXPECT_EQ(p.FormatKeyData(),
              "31:0000000000000000:0000FFFFFFFFFFFF:1:0000FFFFFFFFFFFF:a\xFA"
              "b");
    p.Sector = 0;
    p.Password.clear();
    EXPECT_TRUE(p.FormatKeyData().startsWith("0:"));
    EXPECT_TRUE(p.FormatKeyData().endsWith(':'));
}

TEST(KeyData, CyrillicPasswordTravelsAsWindows1251) {
    TSecProfile p;
    p.Password = QStringLiteral("пароль");
    const QByteArray plain = p.FormatKeyData();
    EXPECT_TRUE(plain.endsWith("\xEF\xE0\xF0\xEE\xEB\xFC"));
    TSecProfile q;
    q.ApplyKeyData(p.BuildKeyData(kKey), kKey);
    EXPECT_EQ(q.Password, QStringLiteral("пароль"));
}

TEST(KeyData, ScrambleIsHexXorWithRepeatedKey) {
    const QByteArray data(25, 'x');
    const QByteArray hex = ScrambleText(data, kKey);
    ASSERT_EQ(hex.size(), 50);
    EXPECT_EQ(hex, hex.toUpper());
    // Byte 21 meets the key's first letter again.
    EXPECT_EQ(hex.mid(40, 2), hex.mid(0, 2));
    EXPECT_EQ(UnscrambleText(hex, kKey), data);
    EXPECT_TRUE(ScrambleText(data, "").isEmpty());
    EXPECT_TRUE(ScrambleText("", kKey).isEmpty());
}

// Worked out by hand from the algorithm: byte i of the plain text XOR byte (i mod 20) of the
// key, two upper-case hex digits each; byte 21 meets the key's "A" again.
TEST(KeyData, KnownAnswer) {
    TSecProfile p;
    p.KeyA = 0xA1A2A3A4A5A6;
    p.KeyB = 0xB1B2B3B4B5B6;
    p.PrevKeyB = 0xFFFFFFFFFFFF;
    p.Password = "abcdef";
    const QByteArray plain = "1:0000A1A2A3A4A5A6:0000B1B2B3B4B5B6:1:0000FFFFFFFFFFFF:abcdef";
    const QByteArray scrambled =
        "705873547556065908580A5F0C5A0E4510446944715273267424752A7A287F2E782C794A6048634471"
        "5205220320012E0F2C0D2A0B2875113311371127";
    ASSERT_EQ(p.FormatKeyData(), plain);
    EXPECT_EQ(ScrambleText(plain, kKey), scrambled);
    EXPECT_EQ(p.BuildKeyData(kKey), scrambled);
    EXPECT_EQ(UnscrambleText(scrambled, kKey), plain);
}

TEST(KeyData, UnscrambleEdgeCases) {
    const QByteArray hex = ScrambleText("1:2:3", kKey);
    EXPECT_EQ(UnscrambleText(hex + "A", kKey), "1:2:3");      // odd last character ignored
    EXPECT_EQ(UnscrambleText(hex.toLower(), kKey), "1:2:3");  // lower-case digits
    QByteArray bad = hex;
    bad[bad.size() - 1] = 'G';
    EXPECT_TRUE(UnscrambleText(bad, kKey).isEmpty());  // good pairs before are dropped
    EXPECT_TRUE(UnscrambleText(hex, "").isEmpty());
}

TEST(KeyData, RoundTripRestoresEveryField) {
    TSecProfile p;
    p.Sector = 15;
    p.KeyA = 0x0123456789AB;
    p.KeyB = 0xBA9876543210;
    p.PrevKeyB = 0xFFFFFFFFFFFF;
    p.KeyDataFlag = 1;
    p.Password = "Secret9876";
    const QByteArray text = p.BuildKeyData(kKey);
    EXPECT_EQ(text.size(), 2 * p.FormatKeyData().size());
    TSecProfile q;
    q.ApplyKeyData(text, kKey);
    EXPECT_EQ(q.Sector, 15);
    EXPECT_EQ(q.KeyA, p.KeyA);
    EXPECT_EQ(q.KeyB, p.KeyB);
    EXPECT_EQ(q.PrevKeyB, p.PrevKeyB);
    EXPECT_EQ(q.Password, "Secret9876");
}

TEST(KeyData, LongestTextIs132HexCharacters) {
    TSecProfile p;
    p.Sector = 31;
    p.Password = "0123456789";
    EXPECT_EQ(p.FormatKeyData().size(), 66);
    EXPECT_EQ(p.BuildKeyData(kKey).size(), 132);
}

TEST(KeyData, ColonInPasswordComesBackAsHardSign) {
    TSecProfile p;
    p.Password = "a:b";
    TSecProfile q;
    q.ApplyKeyData(p.BuildKeyData(kKey), kKey);
    EXPECT_EQ(q.Password, QStringLiteral("aъb"));
}

// Texts that are refused whole leave the profile as it was.
TEST(KeyData, ParseLeavesProfileUnchangedUnlessSixRuns) {
    for (const QByteArray& text :
         {QByteArray("5:0000000000000001:0000000000000002:1:0000000000000003:"),
          QByteArray("5:1:2:1:3:pw:extra"), QByteArray(""), QByteArray("5::1:2:1:3")}) {
        TSecProfile p;
        p.ParseKeyData(text);
        EXPECT_EQ(p.Sector, 1) << text.constData();
        EXPECT_EQ(p.KeyA, 0u) << text.constData();
        EXPECT_TRUE(p.Password.isEmpty()) << text.constData();
    }
}

TEST(KeyData, ParseByPositionAndConversionFailures) {
    TSecProfile p;
    p.ParseKeyData("7:A:b:1:C:pw:");  // trailing colon adds no item
    EXPECT_EQ(p.Sector, 7);
    EXPECT_EQ(p.KeyA, 0xAu);
    EXPECT_EQ(p.KeyB, 0xBu);
    EXPECT_EQ(p.Password, "pw");

    TSecProfile q;
    q.ParseKeyData("-1:1:2:300:3:pw");  // low 8 bits
    EXPECT_EQ(q.Sector, 255);
    EXPECT_EQ(q.KeyDataFlag, 44);

    TSecProfile r;
    EXPECT_THROW(r.ParseKeyData(":5:1:2:1:3:pw"), ConversionError);  // empty first item
    TSecProfile s;
    EXPECT_THROW(s.ParseKeyData("9:1:XYZ:1:3:pw"), ConversionError);
    EXPECT_EQ(s.Sector, 9);  // set before the failure
    EXPECT_EQ(s.KeyA, 1u);
    TSecProfile t;
    EXPECT_THROW(t.ParseKeyData("9:11112222333344445:2:1:3:pw"), ConversionError);  // 17 digits
}

TEST(KeyData, TextScrambledWithAnotherKeyLeavesProfile) {
    TSecProfile p;
    p.Sector = 9;
    p.Password = "pw";
    TSecProfile q;
    q.ApplyKeyData(p.BuildKeyData(kKey), "ZyXwVuTsRqPoNmLkJiHg");
    EXPECT_EQ(q.Sector, 1);
    q.ApplyKeyData("NOT HEX", kKey);
    EXPECT_EQ(q.Sector, 1);
    q.ApplyKeyData("", kKey);
    EXPECT_EQ(q.Sector, 1);
}

}  // namespace
}  // namespace vantel
