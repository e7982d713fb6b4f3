#pragma once

#include "card/reader_connection.h"
#include "readers/pcsc/pcsc_reader.h"
#include "readers/pcsc/pcsc_status.h"
#include "readers/simulated/card_image.h"
#include "tests/support/wait.h"
#include "tools/virtual_pcd/private_pcscd.h"
#include "tools/virtual_pcd/virtual_pcd.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>
#include <memory>
#include <vector>

namespace vantel::test {

// The one private pcscd of the test program, started by PcscdEnvironment.
TPrivatePcscd& Pcscd();

using testing::WaitUntil;

// The PC/SC back end, opened on the virtual reader of the private pcscd, with helpers to put
// cards on that reader and take them away as an operator would.
class PcscFixture : public ::testing::Test {
protected:
    static constexpr const char* kScrambleKey = "qWmRtZpXvLcNbHsKdJfG";

    void SetUp() override {
        if (const QString missing = TPrivatePcscd::Missing(); !missing.isEmpty()) {
            GTEST_SKIP() << "not installed: " << missing.toStdString();
        }
        ASSERT_TRUE(Pcscd().Running());
        ASSERT_TRUE(dir_.isValid());
        reader_ = MakeReader();
        serial_ = OpenReader(*reader_, 0, {});
        ASSERT_NE(serial_, 0u);
        virtual_ = std::make_unique<TVirtualPcd>(Pcscd().Port());
    }
    void TearDown() override {
        if (virtual_ && virtual_->CardImage()) {
            TakeCard();
        }
    }

    std::unique_ptr<TPcscReader> MakeReader() const {
        return std::make_unique<TPcscReader>(Pcscd().ReaderName(), MemoryFile(), kScrambleKey);
    }
    QString MemoryFile() const { return dir_.filePath(QStringLiteral("PcscReaders.json")); }

    ReaderStatus Activate() {
        std::array<std::uint8_t, 2> atq{};
        std::array<std::uint8_t, 1> sak{};
        return reader_->Mf500PiccActivateIdle(0, atq, sak, uid_, uidLength_);
    }

    // The card enters the field; true once the reader has activated it.
    bool PutCard(const TCardImage& image) {
        QString error;
        EXPECT_TRUE(virtual_->PutCard(image, &error)) << error.toStdString();
        return WaitUntil([&] { return Activate() == pcsc_status::kOk; });
    }
    void PutBlankCard(std::vector<std::uint8_t> uid, CardSize size = CardSize::Classic1K) {
        const auto image = TCardImage::Blank(size, uid);
        ASSERT_TRUE(image);
        ASSERT_TRUE(PutCard(*image));
    }
    // The card leaves the field; returns it once the reader has noticed.
    TCardImage TakeCard() {
        auto image = virtual_->TakeCard();
        EXPECT_TRUE(image);
        EXPECT_TRUE(
            WaitUntil([&] { return Activate() == pcsc_status::kNoCard && !CardPresent(); }));
        return image ? *image : *TCardImage::Blank(CardSize::Classic1K, kUid4);
    }
    // A card that stayed in the field goes out and comes back.
    bool Represent() { return PutCard(TakeCard()); }

    bool CardPresent() {
        SCARDCONTEXT context = 0;
        if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) !=
            SCARD_S_SUCCESS) {
            return false;
        }
        const QByteArray name = Pcscd().ReaderName().toUtf8();
        SCARD_READERSTATE state{};
        state.szReader = name.constData();
        state.dwCurrentState = SCARD_STATE_UNAWARE;
        SCardGetStatusChange(context, 0, &state, 1);
        SCardReleaseContext(context);
        return (state.dwEventState & SCARD_STATE_PRESENT) != 0;
    }

    TReaderLibrary::Block Stored(int block) const {
        return virtual_->CardImage()->ReadBlock(block);
    }

    static inline const std::vector<std::uint8_t> kUid4{0x04, 0xA1, 0xB2, 0xC3};
    static inline const std::vector<std::uint8_t> kUid7{0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66};

    QTemporaryDir dir_;
    std::unique_ptr<TPcscReader> reader_;
    std::uint32_t serial_ = 0;
    std::unique_ptr<TVirtualPcd> virtual_;
    TReaderLibrary::Uid uid_{};
    std::uint8_t uidLength_ = 0;
};

}  // namespace vantel::test
