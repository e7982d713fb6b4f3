#pragma once

#include "readers/simulated/card_image.h"
#include "readers/simulated/reader_status.h"
#include "readers/simulated/simulated_reader.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>
#include <vector>

namespace vantel::test {

using Key = TReaderLibrary::Key;
using Block = TReaderLibrary::Block;

inline constexpr Key kFactoryKey{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
inline constexpr Key kKeyA{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
inline constexpr Key kKeyB{0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5};
inline const std::vector<std::uint8_t> kUid4{0x04, 0xA1, 0xB2, 0xC3};

inline Block TrailerBlock(const Key& keyA, std::array<std::uint8_t, 3> access, const Key& keyB,
                          std::uint8_t generalPurpose = 0x69) {
    Block block{};
    std::copy(keyA.begin(), keyA.end(), block.begin());
    std::copy(access.begin(), access.end(), block.begin() + 6);
    block[9] = generalPurpose;
    std::copy(keyB.begin(), keyB.end(), block.begin() + 10);
    return block;
}

inline Block Filled(std::uint8_t value) {
    Block block;
    block.fill(value);
    return block;
}

// An open simulated reader over a fresh state directory, with helpers to make cards and to
// talk to the card on the reader the way the card layer does.
class ReaderFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        std::uint32_t serial = 0;
        ASSERT_EQ(reader_.Mf500StartEnumerate(), 0);
        ASSERT_EQ(reader_.Mf500EnumerateNext(serial), 0);
        ASSERT_EQ(reader_.Mf500InterfaceOpen(TReaderLibrary::kInterfaceUsb, serial), 0);
    }

    // A blank card, put on the reader.
    void PlaceBlankCard(const std::vector<std::uint8_t>& uid = kUid4,
                        CardSize size = CardSize::Classic1K, const QString& name = "card") {
        ASSERT_TRUE(reader_.CreateBlankCard(name, size, uid));
        ASSERT_TRUE(reader_.PutCard(name));
    }

    // Changes a card's image as a card prepared elsewhere; a card on the reader is put down
    // again, since the reader reads a card's file when the card enters the field.
    void EditCard(const QString& name, int block, const Block& data) {
        auto image = reader_.Cards().LoadCard(name);
        ASSERT_TRUE(image);
        image->WriteBlock(block, data);
        ASSERT_TRUE(reader_.Cards().SaveCard(name, *image));
        if (reader_.Cards().ReadField().cardName == name) {
            ASSERT_TRUE(reader_.PutCard(name));
        }
    }

    Block Stored(int block, const QString& name = "card") const {
        const auto data = reader_.CardBlock(name, block);
        EXPECT_TRUE(data);
        return data.value_or(Block{});
    }

    ReaderStatus Activate() {
        std::array<std::uint8_t, 2> atq{};
        std::array<std::uint8_t, 1> sak{};
        return reader_.Mf500PiccActivateIdle(0, atq, sak, uid_, uidLength_);
    }

    TReaderLibrary::UidRef UidRef() const {
        return UidReferenceOf(std::span(uid_.data(), uidLength_));
    }

    ReaderStatus Auth(bool keyB, const Key& key, std::uint8_t block) {
        TReaderLibrary::CodedKey coded{};
        EXPECT_EQ(reader_.Mf500HostCodeKey(key, coded), 0);
        return reader_.Mf500PiccAuthKey(
            keyB ? TReaderLibrary::kAuthKeyB : TReaderLibrary::kAuthKeyA, UidRef(), coded, block);
    }

    // Activates the card and authenticates; fails the test when either is refused.
    void Open(bool keyB, const Key& key, std::uint8_t block) {
        ASSERT_EQ(Activate(), 0);
        ASSERT_EQ(Auth(keyB, key, block), 0);
    }

    ReaderStatus Read(std::uint8_t block, Block& data) {
        return reader_.Mf500PiccRead(block, data);
    }
    ReaderStatus Write(std::uint8_t block, const Block& data) {
        return reader_.Mf500PiccWrite(block, data);
    }

    QTemporaryDir dir_;
    TSimulatedReader reader_{dir_.path()};
    TReaderLibrary::Uid uid_{};
    std::uint8_t uidLength_ = 0;
};

}  // namespace vantel::test
