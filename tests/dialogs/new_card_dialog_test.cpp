// The new card command and dialog, driven through the real windows against the simulated
// reader: cards are put on the reader, the bytes they end up with and the register rows are
// checked independently of the code that wrote them.
#include "card/card_message.h"
#include "card/card_worker.h"
#include "tests/support/card_dialog_fixture.h"

#include <QAccessible>
#include <QCheckBox>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>

namespace vantel {
namespace {

using testing::CardDialogFixture;
using testing::CardRow;

std::string Hex(const TReaderLibrary::Block& block) {
    return QByteArray(reinterpret_cast<const char*>(block.data()), 16)
        .toHex()
        .toUpper()
        .toStdString();
}

// The transport profile (Id 2, sector 1) as a new database holds it: its keys are the test
// settings' A1..A6 and B1..B6.
constexpr int kTransportNumberBlock = 4;
constexpr int kTransportTrailer = 7;
const std::string kTransportTrailerHex =
    "A1A2A3A4A5A6"
    "78778869"
    "B1B2B3B4B5B6";

class NewCardDialog : public CardDialogFixture {
protected:
    TfrmCard& Dialog() { return program->NewCardDialog(); }
    template <typename T>
    T* Control(const char* name) {
        T* w = Dialog().findChild<T*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QLineEdit* Field() { return Control<QLineEdit>("edtCardNum"); }
    QCheckBox* CustomBox() { return Control<QCheckBox>("cbCustomNum"); }
    // Opens the dialog through its link with the transport profile's password; steps run
    // while it is shown.
    void OpenNewCard(std::function<void()> steps) {
        if (!Main().CurrentProfile()->Activated) {
            AnswerNextPassword(QStringLiteral("abcdef"));
        }
        WhileShown(Dialog(), [this, steps = std::move(steps)] {
            WaitForWorkerPass();
            steps();
        });
        ClickLink("lblCreateCard");
    }
    // Presents a blank card and waits for the outcome.
    void Program(const QString& card, std::vector<std::uint8_t> uid) {
        PutBlank(card, std::move(uid));
        ASSERT_TRUE(WaitForMessage(Dialog()));
    }
};

TEST_F(NewCardDialog, ProgramsNumberedCardsOneAfterTheOther) {
    StartWithReader();
    OpenNewCard([&] {
        EXPECT_EQ(Dialog().windowTitle(), QStringLiteral("Подготовка карты"));
        EXPECT_EQ(Field()->displayText(), QStringLiteral("00 00 10 00"));
        EXPECT_TRUE(Field()->isReadOnly());
        EXPECT_EQ(Field()->font().family(), QStringLiteral("Courier New"));

        Program("first", {0x04, 0xA1, 0xB2, 0xC3});
        EXPECT_EQ(Msg(Dialog())->text(), QStringLiteral("Карта успешно инициализирована."));
        EXPECT_EQ(Msg(Dialog())->accessibleName(), Msg(Dialog())->text());
        EXPECT_EQ(MsgTimer(Dialog())->interval(), 2000);
        EXPECT_TRUE(MsgTimer(Dialog())->isActive());
        EXPECT_EQ(Field()->displayText(), QStringLiteral("00 00 10 01"));
        EndMessageTime(Dialog());
        EXPECT_FALSE(Msg(Dialog())->isVisible());
        EXPECT_FALSE(MsgTimer(Dialog())->isActive());
        EXPECT_TRUE(Dialog().findChild<QWidget*>(QStringLiteral("anmSearching"))->isVisible());

        Take();
        Program("second", {0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66});
        EXPECT_EQ(Field()->displayText(), QStringLiteral("00 00 10 02"));
    });
    // Number 4096 = 00 10 00 00, check 10; 4097 = 01 10 00 00, check 11.
    EXPECT_EQ(Hex(Block("first", kTransportNumberBlock)), "0010000010" + std::string(22, '0'));
    EXPECT_EQ(Hex(Block("second", kTransportNumberBlock)), "0110000011" + std::string(22, '0'));
    for (const char* card : {"first", "second"}) {
        EXPECT_EQ(Hex(Block(card, kTransportTrailer)), kTransportTrailerHex);
        EXPECT_EQ(Hex(Block(card, 5)), std::string(32, '0'));
    }
    EXPECT_EQ(Rows(),
              (std::vector<CardRow>{{2, 0, 0xC3B2A104, 4096}, {2, 0, 0x66554433221104, 4097}}));
    // Closed: the worker is paused and asks for nothing.
    EXPECT_TRUE(program->Worker().Paused());
    EXPECT_EQ(program->Worker().Operation.load(), 0u);
}

TEST_F(NewCardDialog, CardThatIsNotBlankGivesTheWriteErrorAndNoRow) {
    StartWithReader();
    PutBlank("used");
    Take();
    TReaderLibrary::Block trailer{};
    const auto bytes = QByteArray::fromHex("0102030405067877886901020304050F");
    std::copy(bytes.begin(), bytes.end(), trailer.begin());
    auto image = cards->Cards().LoadCard("used");
    image->WriteBlock(kTransportTrailer, trailer);
    ASSERT_TRUE(cards->Cards().SaveCard("used", *image));

    OpenNewCard([&] {
        Put("used");
        ASSERT_TRUE(WaitForMessage(Dialog()));
        EXPECT_EQ(Msg(Dialog())->text().left(40),
                  QStringLiteral("Внимание! Произошла ошибка записи карты."));
        EXPECT_EQ(MsgTimer(Dialog())->interval(), 5000);
        EXPECT_EQ(Field()->displayText(), QStringLiteral("00 00 10 00"));  // not advanced
    });
    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(Hex(Block("used", kTransportNumberBlock)), std::string(32, '0'));
}

TEST_F(NewCardDialog, CardLyingOnTheReaderAtFirstOpenIsWarnedAboutNotWritten) {
    StartWithReader();
    PutBlank("lying");
    OpenNewCard([&] {
        ASSERT_TRUE(WaitForMessage(Dialog()));
        EXPECT_TRUE(Msg(Dialog())->text().startsWith(
            QStringLiteral("Внимание! В поле считывателя обнаружена карта.")));
        EXPECT_EQ(MsgTimer(Dialog())->interval(), 10000);
        EXPECT_TRUE(Rows().empty());

        // Taken away and presented again, it is programmed; the outcome replaces the warning.
        Take();
        Put("lying");
        ASSERT_TRUE(QTest::qWaitFor([&] { return MsgTimer(Dialog())->interval() == 2000; }, 10000));
    });
    EXPECT_EQ(Rows(), (std::vector<CardRow>{{2, 0, 0xC3B2A104, 4096}}));
}

TEST_F(NewCardDialog, CustomNumberGoesOnEveryCardUntilChanged) {
    StartWithReader();
    OpenNewCard([&] {
        QTest::mouseClick(CustomBox(), Qt::LeftButton, {}, QPoint(5, CustomBox()->height() / 2));
        ASSERT_TRUE(CustomBox()->isChecked());
        EXPECT_FALSE(Field()->isReadOnly());
        Field()->setFocus();
        Field()->setCursorPosition(0);
        // Lower case is raised, what is not hexadecimal is dropped, also when pasted.
        testing::TypeText(Field(), QStringLiteral("00g-0a"));
        EXPECT_EQ(Field()->displayText(), QStringLiteral("00 0A 10 00"));
        QApplication::clipboard()->setText(QStringLiteral("zb-c"));
        Field()->setCursorPosition(6);
        Field()->paste();
        EXPECT_EQ(Field()->displayText(), QStringLiteral("00 0A BC 00"));
        // Digits of other scripts are not hexadecimal digits either.
        QApplication::clipboard()->setText(QString::fromUtf8("\uFF11\u0663"));
        Field()->setCursorPosition(0);
        Field()->paste();
        EXPECT_EQ(Field()->displayText(), QStringLiteral("00 0A BC 00"));
        EXPECT_EQ(program->Worker().CardNumber.load(), 0x000ABC00);

        Program("one", {0x01, 0x02, 0x03, 0x04});
        EXPECT_EQ(Field()->displayText(), QStringLiteral("00 0A BC 00"));  // not advanced
        EndMessageTime(Dialog());
        Take();
        Program("two", {0x05, 0x06, 0x07, 0x08});

        // Unticked, the field keeps its number for the next card, then follows the register.
        QTest::mouseClick(CustomBox(), Qt::LeftButton, {}, QPoint(5, CustomBox()->height() / 2));
        EXPECT_TRUE(Field()->isReadOnly());
        EndMessageTime(Dialog());
        Take();
        Program("three", {0x09, 0x0A, 0x0B, 0x0C});
        EXPECT_EQ(Field()->displayText(), QStringLiteral("00 0A BC 01"));
    });
    EXPECT_EQ(Rows(), (std::vector<CardRow>{{2, 0, 0x04030201, 0xABC00},
                                            {2, 0, 0x08070605, 0xABC00},
                                            {2, 0, 0x0C0B0A09, 0xABC00}}));
    EXPECT_EQ(Hex(Block("two", kTransportNumberBlock)), "00BC0A00B6" + std::string(22, '0'));
}

TEST_F(NewCardDialog, ProfileKnownBySerialHasNoNumberControlsAndRegistersZero) {
    PrepareDatabase([](TProfileDatabase& db) {
        ASSERT_EQ(db.AddProfile("Serials", 3, "pw", 0xC1C2C3C4C5C6, 0xD1D2D3D4D5D6, 2, 1, 0, 1, 0),
                  3);
    });
    StartWithReader();
    auto* combo = Find<QComboBox>("cbProfiles");
    combo->setCurrentIndex(combo->findText("Serials"));
    Main().cbProfilesChange();
    AnswerNextPassword(QStringLiteral("pw"));
    WhileShown(Dialog(), [&] {
        WaitForWorkerPass();
        EXPECT_FALSE(Field()->isVisible());
        EXPECT_FALSE(CustomBox()->isVisible());
        EXPECT_FALSE(Control<QLabel>("lblCardNumber")->isVisible());
        Program("serial", {0x01, 0x02, 0x03, 0x04});
    });
    ClickLink("lblCreateCard");
    EXPECT_EQ(Rows(), (std::vector<CardRow>{{3, 0, 0x04030201, 0}}));
    EXPECT_EQ(Hex(Block("serial", 12)), std::string(32, '0'));  // no number written
    EXPECT_EQ(Hex(Block("serial", 15)),
              "C1C2C3C4C5C6"
              "78778869"
              "D1D2D3D4D5D6");
}

TEST_F(NewCardDialog, SecondShowingReArmsWithFreshValuesAndKeepsARunningMessage) {
    StartWithReader();
    OpenNewCard([&] {
        CustomBox()->setChecked(true);
        Program("first", {0x01, 0x02, 0x03, 0x04});
    });
    // Closed with the message still on; reopened before its time ran out.
    OpenNewCard([&] {
        EXPECT_FALSE(CustomBox()->isChecked());
        EXPECT_TRUE(Field()->isReadOnly());
        EXPECT_EQ(Field()->displayText(), QStringLiteral("00 00 10 01"));
        EXPECT_TRUE(Msg(Dialog())->isVisible());
        EXPECT_EQ(program->Worker().Operation.load(), opWriteCard);
        EXPECT_FALSE(program->Worker().Paused());
        EndMessageTime(Dialog());
        Take();
        Program("second", {0x05, 0x06, 0x07, 0x08});
    });
    EXPECT_EQ(Rows(), (std::vector<CardRow>{{2, 0, 0x04030201, 4096}, {2, 0, 0x08070605, 4097}}));
}

// An outcome the worker posted before the pause took effect arrives at the closed dialog,
// which still registers the card it names.
TEST_F(NewCardDialog, OutcomeArrivingAfterCloseIsStillRegistered) {
    StartWithReader();
    OpenNewCard([] {});
    ASSERT_FALSE(Dialog().isVisible());
    QCoreApplication::postEvent(&Dialog(),
                                new TCardMessageEvent(CARD_PROCESSED, 0, {0x0A0B0C0D, 4096, {}}));
    QCoreApplication::sendPostedEvents(&Dialog());
    EXPECT_EQ(Rows(), (std::vector<CardRow>{{2, 0, 0x0A0B0C0D, 4096}}));
    EXPECT_EQ(Msg(Dialog())->text(), QStringLiteral("Карта успешно инициализирована."));
    EXPECT_TRUE(program->Worker().Paused());
}

TEST_F(NewCardDialog, RefusalsComeInTheirOrder) {
    struct Case {
        const char* name;
        QString backend;
        int profileId;
        QStringList boxes;
    };
    const QString noReader = QStringLiteral("Нет доступного или подключенного считывателя");
    const std::vector<Case> cases{
        {"no reader, even for the empty profile", "none", 1, {noReader}},
        {"empty profile",
         "simulated",
         1,
         {QStringLiteral("Для данного профиля создание, очистка или изменение карты невозможно.")}},
        {"no such profile",
         "simulated",
         99,
         {QStringLiteral("INTERNAL ERROR in actNewProfileExecute\r\nCall developers support")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        program.reset();
        messages.boxes.clear();
        Start(c.backend);
        Main().CurrentProfileId = c.profileId;
        ClickLink("lblCreateCard");
        EXPECT_EQ(messages.Texts(), c.boxes);
        EXPECT_FALSE(Dialog().isVisible());
    }
    EXPECT_EQ(messages.boxes.front().icon, QMessageBox::NoIcon);  // the last case's plain box

    // A wrong password ends the command silently.
    program.reset();
    messages.boxes.clear();
    Start(QStringLiteral("simulated"));
    AnswerPassword(QStringLiteral("wrong"));
    ClickLink("lblCreateCard");
    EXPECT_TRUE(messages.boxes.empty());
    EXPECT_FALSE(Main().CurrentProfile()->Activated);
    EXPECT_TRUE(program->Worker().Paused());
}

TEST_F(NewCardDialog, EveryControlHasAnAccessibleName) {
    StartWithReader();
    for (const char* name : {"edtCardNum", "cbCustomNum", "btnClose"}) {
        QWidget* w = Control<QWidget>(name);
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        ASSERT_NE(a, nullptr) << name;
        EXPECT_FALSE(a->text(QAccessible::Name).isEmpty()) << name;
    }
}

}  // namespace
}  // namespace vantel
