// The whole program with ReaderBackend=pcsc on the virtual contactless reader behind a private
// pcscd: the reader's serial in the status bar, a card programmed through the new card dialog,
// registered and laid out as on the simulated reader, and read back through the activated reader.
#include "dialogs/card_read_dialog.h"
#include "dialogs/card_texts.h"
#include "dialogs/reader_activate_dialog.h"
#include "readers/pcsc/pcsc_reader.h"
#include "tests/support/card_dialog_fixture.h"
#include "tools/virtual_pcd/private_pcscd.h"
#include "tools/virtual_pcd/virtual_pcd.h"

#include <QApplication>
#include <cstdio>

namespace vantel {
namespace {

TPrivatePcscd* daemon = nullptr;

class ProgramOnPcsc : public testing::CardDialogFixture {
protected:
    void SetUp() override {
        if (!TPrivatePcscd::Missing().isEmpty()) {
            GTEST_SKIP() << TPrivatePcscd::Missing().toStdString();
        }
        ASSERT_TRUE(daemon->Running());
    }
};

TEST_F(ProgramOnPcsc, ShowsTheReadersSerialAndProgramsARegisteredCard) {
    Start(QStringLiteral("pcsc"));
    EXPECT_EQ(ReaderStatus(), QStringLiteral("Считыватель серийный No. %1")
                                  .arg(TPcscReader::SerialOfReaderName(daemon->ReaderName())));

    TVirtualPcd pcd(daemon->Port());
    const std::vector<std::uint8_t> uid{0x04, 0xA1, 0xB2, 0xC3};
    AnswerPassword(QStringLiteral("abcdef"));
    TfrmCard& dialog = program->NewCardDialog();
    WhileShown(dialog, [&] {
        WaitForWorkerPass();
        QString error;
        ASSERT_TRUE(pcd.PutCard(*TCardImage::Blank(CardSize::Classic1K, uid), &error))
            << error.toStdString();
        ASSERT_TRUE(WaitForMessage(dialog));
        EXPECT_EQ(Msg(dialog)->text(), QStringLiteral("Карта успешно инициализирована."));
    });
    ClickLink("lblCreateCard");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 20000));

    const std::optional<TCardImage> card = pcd.TakeCard();
    ASSERT_TRUE(card);
    // Transport profile, sector 1: number 4096 = 00 10 00 00 with its check byte 10.
    TReaderLibrary::Block number{};
    number[1] = 0x10;
    number[4] = 0x10;
    EXPECT_EQ(card->ReadBlock(4), number);
    EXPECT_EQ(Rows(), (std::vector<testing::CardRow>{{2, 0, 0xC3B2A104, 4096}}));

    // The reader keeps the profile, and reads the card's protected number back through it.
    TfrmReaderActivate& activate = program->ReaderActivateDialog();
    WhileShown(activate, [&] {
        ASSERT_TRUE(WaitForMessage(activate));
        EXPECT_EQ(Msg(activate)->text(),
                  QStringLiteral("Считыватель запрограммирован для работы с заданным профилем"));
        EndMessageTime(activate);
    });
    ClickLink("Label8");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !activate.isVisible(); }, 20000));

    TfrmCardRead& read = program->CardReadDialog();
    WhileShown(read, [&] {
        WaitForWorkerPass();
        QString error;
        ASSERT_TRUE(pcd.PutCard(*card, &error)) << error.toStdString();
        ASSERT_TRUE(WaitForMessage(read));
        EXPECT_EQ(Msg(read)->text(),
                  QStringLiteral("Карта прочитана:\r\nЗащищенный  номер    = 0x00001000\r\n"
                                 "Собственный ID карты = 0xC3B2A104"));
        read.close();
    });
    ClickLink("lblCheckReaderAndCard");
}

// A card that answers every write with 90 00 and keeps nothing: the read-back catches it, the
// operator is told and the register stays empty.
TEST_F(ProgramOnPcsc, CardThatKeepsNoWriteIsNotRegistered) {
    Start(QStringLiteral("pcsc"));
    TVirtualPcd pcd(daemon->Port());
    pcd.LieAboutWrites();
    AnswerPassword(QStringLiteral("abcdef"));
    TfrmCard& dialog = program->NewCardDialog();
    WhileShown(dialog, [&] {
        WaitForWorkerPass();
        QString error;
        ASSERT_TRUE(pcd.PutCard(
            *TCardImage::Blank(CardSize::Classic1K, std::vector<std::uint8_t>{4, 0x11, 0x22, 0x33}),
            &error))
            << error.toStdString();
        // A first try may meet the reader still settling after the last test's reader went.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return Msg(dialog)->isVisible() && Msg(dialog)->text() != CardWriteErrorText(); },
            20000));
        EXPECT_EQ(Msg(dialog)->text(),
                  QStringLiteral("Внимание! Запись на карту не подтвердилась: сектор 1 не "
                                 "открывается новым ключом A. Карта не внесена в БД. Не выдавайте "
                                 "карту, пока она не проверена командой «Проверить карту»."))
            << Msg(dialog)->text().toStdString();
    });
    ClickLink("lblCreateCard");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 20000));
    EXPECT_TRUE(Rows().empty());
    ASSERT_EQ(program->Database().Cards().CardClaims().size(), 1u);
    EXPECT_EQ(program->Database().Cards().CardClaims()[0].Serial, 0x33221104);
}

}  // namespace
}  // namespace vantel

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    // Made before any PC/SC call: it points this process's libpcsclite at its socket.
    vantel::TPrivatePcscd pcscd;
    vantel::daemon = &pcscd;
    QString error;
    if (vantel::TPrivatePcscd::Missing().isEmpty() && !pcscd.Start(&error)) {
        std::fprintf(stderr, "pcscd did not start: %s\n", qPrintable(error));
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    if (result != 0) {
        std::fputs(("pcscd log:\n" + pcscd.Log().right(20000).toStdString()).c_str(), stderr);
    }
    pcscd.Stop();
    return result;
}
