// The new card command and dialog, driven through the real windows against the simulated
// reader: cards are put on the reader, the bytes they end up with and the register rows are
// checked independently of the code that wrote them.
#include "card/card_message.h"
#include "card/card_worker.h"
#include "dialogs/card_texts.h"
#include "tests/support/command_refusal.h"
#include "tests/support/programmed_cards.h"
#include "tests/support/register_fixture.h"

#include <QAccessible>
#include <QCheckBox>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>

namespace vantel {
namespace {

using testing::CardRow;
using testing::Child;
using testing::HexOf;
using testing::kTransport;
using testing::kZeroBlockHex;
using testing::NumberBlockHex;

// The transport profile's sector 1.
constexpr int kTransportNumberBlock = 4;
// On a MIFARE Classic 1K card a sector has four blocks and the last one, the trailer, holds the
// keys: sector 1 covers blocks 4 to 7, so the number goes to 4 and the keys to 7.
constexpr int kTransportTrailer = 7;

// Works the dialog by the object names of its controls, which must match those given to Child. The
// steps handed to OpenNewCard run while the dialog is open; whatever follows that call sees the
// dialog closed, so checks of the worker's idle state and of the finished rows belong there. An
// ASSERT that fails inside the steps leaves only the lambda, and the checks after OpenNewCard
// still run.
class NewCardDialog : public testing::CardStoryFixture {
protected:
    TfrmCard& Dialog() { return program->NewCardDialog(); }
    QLineEdit* Field() { return testing::Child<QLineEdit>(&Dialog(), "edtCardNum"); }
    QCheckBox* CustomBox() { return testing::Child<QCheckBox>(&Dialog(), "cbCustomNum"); }
    // Steps run once the worker is looking for cards.
    void OpenNewCard(std::function<void()> steps) {
        OpenCardDialog("lblCreateCard", Dialog(), AfterWorkerPass(std::move(steps)));
    }
    // Presents a blank card and waits for the outcome.
    void Program(const QString& card, std::vector<std::uint8_t> uid) {
        PresentBlank(Dialog(), card, std::move(uid));
    }
};

TEST_F(NewCardDialog, ProgramsNumberedCardsOneAfterTheOther) {
    StartWithReader();
    OpenNewCard([&] {
        EXPECT_EQ(Dialog().windowTitle(), QStringLiteral("Подготовка карты"));
        // The field shows the number as eight hexadecimal digits in pairs: 00 00 10 00 is 4096,
        // the number the first row below must carry.
        EXPECT_EQ(Field()->displayText(), QStringLiteral("00 00 10 00"));
        EXPECT_TRUE(Field()->isReadOnly());
        EXPECT_EQ(Field()->font().family(), QStringLiteral("Courier New"));

        Program("first", {0x04, 0xA1, 0xB2, 0xC3});
        EXPECT_EQ(Msg(Dialog())->text(), QStringLiteral("Карта успешно инициализирована."));
        EXPECT_EQ(Msg(Dialog())->accessibleName(), Msg(Dialog())->text());
        EXPECT_EQ(MsgTimer(Dialog())->interval(), 2000);
        EXPECT_TRUE(MsgTimer(Dialog())->isActive());
        // The next number, 0x1001 or 4097, is already on show while the success message is still
        // up.
        EXPECT_EQ(Field()->displayText(), QStringLiteral("00 00 10 01"));
        EndMessageTime(Dialog());
        EXPECT_FALSE(Msg(Dialog())->isVisible());
        EXPECT_FALSE(MsgTimer(Dialog())->isActive());
        EXPECT_TRUE(Child<QWidget>(&Dialog(), "anmSearching")->isVisible());

        Take();
        // A seven-byte serial this time, so that both lengths reach the register.
        Program("second", {0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66});
        EXPECT_EQ(Field()->displayText(), QStringLiteral("00 00 10 02"));
    });
    EXPECT_EQ(HexOf(Block("first", kTransportNumberBlock)), NumberBlockHex(4096));
    EXPECT_EQ(HexOf(Block("second", kTransportNumberBlock)), NumberBlockHex(4097));
    for (const char* card : {"first", "second"}) {
        EXPECT_EQ(HexOf(Block(card, kTransportTrailer)), kTransport.TrailerHex());
        // Block 5 is the data block after the number block; it must stay zero, so the number did
        // not spill over.
        EXPECT_EQ(HexOf(Block(card, 5)), kZeroBlockHex);
    }
    // A row is profile Id, master flag, serial, card number. The serial is read with its first
    // byte lowest: 04 A1 B2 C3 becomes 0xC3B2A104, and the seven bytes 04 11 ... 66 become
    // 0x66554433221104.
    EXPECT_EQ(Rows(),
              (std::vector<CardRow>{{2, 0, 0xC3B2A104, 4096}, {2, 0, 0x66554433221104, 4097}}));
    // Closed: the worker is paused and asks for nothing.
    EXPECT_TRUE(program->Worker().Paused());
    EXPECT_EQ(WorkerOperation(), 0u);
}

TEST_F(NewCardDialog, CardThatIsNotBlankGivesTheWriteErrorAndNoRow) {
    StartWithReader();
    // Sector 1 already holds other keys.
    MakeProgrammed("used", {0x04, 0xA1, 0xB2, 0xC3}, {1, "010203040506", "01020304050F"}, 0, false);
    OpenNewCard([&] {
        Present(Dialog(), "used");
        // Only the first sentence, exactly 40 characters, is compared; the text after it is left
        // open.
        EXPECT_EQ(Msg(Dialog())->text().left(40),
                  QStringLiteral("Внимание! Произошла ошибка записи карты."));
        EXPECT_EQ(MsgTimer(Dialog())->interval(), 5000);
        EXPECT_EQ(Field()->displayText(), QStringLiteral("00 00 10 00"));  // not advanced
    });
    EXPECT_TRUE(Rows().empty());
    // The number block is still zero: the failed attempt left no number on the card, which matches
    // the missing row and the unchanged field.
    EXPECT_EQ(HexOf(Block("used", kTransportNumberBlock)), kZeroBlockHex);
}

TEST_F(NewCardDialog, CardLyingOnTheReaderAtFirstOpenIsWarnedAboutNotWritten) {
    StartWithReader();
    // Laid down before the dialog opens, since the warning is about a card that was there first.
    // No serial is passed, so the card gets the helper's default, which the row at the end shows
    // to be 04 A1 B2 C3.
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
        // Waits for the success interval of 2000 instead of for a visible message: the warning,
        // with its interval of 10000, may still be showing, and a wait for visibility could end on
        // it at once.
        ASSERT_TRUE(QTest::qWaitFor([&] { return MsgTimer(Dialog())->interval() == 2000; }, 10000));
    });
    EXPECT_EQ(Rows(), (std::vector<CardRow>{{2, 0, 0xC3B2A104, 4096}}));
}

// Assistive technology reads the number as shown (text() of a field whose blank is "0" drops
// the zeros), and may change it only where the operator may.
TEST_F(NewCardDialog, NumberFieldReadsAsShownThroughAccessibility) {
    StartWithReader();
    OpenNewCard([&] {
        // The three interfaces are pointers that may be null, so each is asserted before the calls
        // through it.
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(Field());
        ASSERT_NE(face, nullptr);
        ASSERT_NE(face->textInterface(), nullptr);
        ASSERT_NE(face->editableTextInterface(), nullptr);
        EXPECT_EQ(face->text(QAccessible::Value), QStringLiteral("00 00 10 00"));
        EXPECT_EQ(face->textInterface()->text(0, face->textInterface()->characterCount()),
                  QStringLiteral("00 00 10 00"));
        EXPECT_TRUE(face->state().readOnly);
        // Both ways of writing through accessibility, a partial replacement and a whole new value,
        // must have no effect while the field is read-only.
        face->editableTextInterface()->replaceText(9, 11, QStringLiteral("ff"));
        face->setText(QAccessible::Value, QStringLiteral("00000001"));
        EXPECT_EQ(Field()->displayText(), QStringLiteral("00 00 10 00"));

        // The click is aimed near the left edge, at the tick mark. The default point, the middle
        // of the widget, can miss when the box is wider than its label, because a QCheckBox reacts
        // only on its mark and text.
        QTest::mouseClick(CustomBox(), Qt::LeftButton, {}, QPoint(5, CustomBox()->height() / 2));
        EXPECT_FALSE(face->state().readOnly);
        // Offsets count the spaces: the shown text has 11 characters, so 9 to 11 is the last pair.
        // The lower case ff comes back as FF.
        face->editableTextInterface()->replaceText(9, 11, QStringLiteral("ff"));
        EXPECT_EQ(face->text(QAccessible::Value), QStringLiteral("00 00 10 FF"));
        Program("custom", {0x01, 0x02, 0x03, 0x04});
    });
    EXPECT_EQ(Rows(), (std::vector<CardRow>{{2, 0, 0x04030201, 0x10FF}}));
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
        // Typing overwrites instead of inserting: g and - are dropped, the digits 0, 0, 0, a
        // replace the first four, and the tail 10 00 stays.
        EXPECT_EQ(Field()->displayText(), QStringLiteral("00 0A 10 00"));
        QApplication::clipboard()->setText(QStringLiteral("zb-c"));
        // Position 6, spaces counted, is the 1 of "10"; the pasted text leaves B and C, which
        // replace that pair.
        Field()->setCursorPosition(6);
        Field()->paste();
        EXPECT_EQ(Field()->displayText(), QStringLiteral("00 0A BC 00"));
        // Digits of other scripts are not hexadecimal digits either.
        QApplication::clipboard()->setText(QString::fromUtf8("\uFF11\u0663"));
        // The clipboard holds a fullwidth one and an Arabic-Indic three. QChar::isDigit accepts
        // both, so a filter built on it would let them in.
        Field()->setCursorPosition(0);
        Field()->paste();
        EXPECT_EQ(Field()->displayText(), QStringLiteral("00 0A BC 00"));
        // The edited number reaches the worker's job at once, before a card is presented.
        EXPECT_EQ(program->Worker().Job()->CardNumber, 0x000ABC00);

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
        // The third card still took 0xABC00; only after it does the field move on, to one above
        // that number and not back to 0x1000.
        EXPECT_EQ(Field()->displayText(), QStringLiteral("00 0A BC 01"));
    });
    // Three different serials share one number, so the register must accept a repeated card number
    // when the operator chose it.
    EXPECT_EQ(Rows(), (std::vector<CardRow>{{2, 0, 0x04030201, 0xABC00},
                                            {2, 0, 0x08070605, 0xABC00},
                                            {2, 0, 0x0C0B0A09, 0xABC00}}));
    EXPECT_EQ(HexOf(Block("two", kTransportNumberBlock)), NumberBlockHex(0xABC00));
}

TEST_F(NewCardDialog, ProfileKnownBySerialHasNoNumberControlsAndRegistersZero) {
    // Added before the program starts, so that SelectProfile can find it; it gets Id 3, the first
    // value in the expected row.
    PrepareDatabase(testing::AddBySerial);
    StartWithReader();
    SelectProfile("Serials");
    OpenNewCard([&] {
        EXPECT_FALSE(Field()->isVisible());
        EXPECT_FALSE(CustomBox()->isVisible());
        EXPECT_FALSE(testing::Child<QLabel>(&Dialog(), "lblCardNumber")->isVisible());
        Program("serial", {0x01, 0x02, 0x03, 0x04});
    });
    EXPECT_EQ(Rows(), (std::vector<CardRow>{{3, 0, 0x04030201, 0}}));
    // Blocks 12 and 15 are the first block and the trailer of sector 3 (3 * 4 = 12), the sector of
    // this profile.
    EXPECT_EQ(HexOf(Block("serial", 12)), kZeroBlockHex);  // no number written
    EXPECT_EQ(HexOf(Block("serial", 15)), testing::kBySerial.TrailerHex());
}

TEST_F(NewCardDialog, SecondShowingReArmsWithFreshValuesAndKeepsARunningMessage) {
    StartWithReader();
    OpenNewCard([&] {
        // Ticked without typing a number, so the card still takes the 4096 already in the field.
        // The message is deliberately not ended here: the second showing needs it running.
        CustomBox()->setChecked(true);
        Program("first", {0x01, 0x02, 0x03, 0x04});
    });
    // Closed with the message still on; reopened before its time ran out.
    OpenNewCard([&] {
        EXPECT_FALSE(CustomBox()->isChecked());
        EXPECT_TRUE(Field()->isReadOnly());
        EXPECT_EQ(Field()->displayText(), QStringLiteral("00 00 10 01"));
        EXPECT_TRUE(Msg(Dialog())->isVisible());
        // The worker is armed for writing again even though the old message is still on show.
        EXPECT_EQ(WorkerOperation(), opWriteCard);
        EXPECT_FALSE(program->Worker().Paused());
        // The first card's message is ended before the next card is laid, so that the outcome
        // awaited is the second card's.
        EndMessageTime(Dialog());
        Take();
        Program("second", {0x05, 0x06, 0x07, 0x08});
    });
    EXPECT_EQ(Rows(), (std::vector<CardRow>{{2, 0, 0x04030201, 4096}, {2, 0, 0x08070605, 4097}}));
}

TEST_F(NewCardDialog, RefusalsComeInTheirOrder) {
    // Neither 99 nor -5 is an existing profile, yet the boxes differ: -5 is caught by the check
    // for Ids below 2 and gets the same text as the empty profile, while 99 passes it and fails at
    // the lookup.
    ExpectRefusals(
        "lblCreateCard", &TVantelProgram::NewCardDialog,
        {
            testing::NoReaderRefusal(1),
            testing::EmptyProfileRefusal(QStringLiteral(
                "Для данного профиля создание, очистка или изменение карты невозможно.")),
            {.name = "no such profile: a plain box",
             .currentId = 99,
             .text = QStringLiteral(
                 "INTERNAL ERROR in actNewProfileExecute\r\nCall developers support"),
             .title = QStringLiteral("Vantel"),
             .icon = QMessageBox::NoIcon},
            {.name = "no such profile below Id 2: the built-in check comes first",
             .currentId = -5,
             .text = QStringLiteral(
                 "Для данного профиля создание, очистка или изменение карты невозможно."),
             .title = testing::kProfileErrorTitle},
            testing::SilentWrongPasswordRefusal(),
        });
}

// Station B deletes the profile while station A's new card dialog is open: the card laid then is
// written, not registered under the profile that is gone, and keeps its number off other cards.
class ProfileDeletedElsewhere : public testing::CardStoryFixture,
                                public ::testing::WithParamInterface<StoreBackend> {
protected:
    // GTEST_SKIP returns from SetUp and the test body does not run. Otherwise the store settings
    // are put in place before the test starts the program, so that the program and the second
    // station share one register.
    void SetUp() override {
        if (!reg.Available()) {
            GTEST_SKIP() << "no private PostgreSQL cluster (VANTEL_TEST_POSTGRES)";
        }
        store = reg.Settings();
    }
    TfrmCard& Dialog() { return program->NewCardDialog(); }

    testing::TestRegister reg{GetParam()};
};

TEST_P(ProfileDeletedElsewhere, CardIsWrittenNotRegisteredAndKeepsItsNumber) {
    StartWithReader();
    // A second connection with its own identity, on the same settings and path as the program.
    TProfileDatabase other(store, {QStringLiteral("b"), QStringLiteral("station-b")});
    other.OpenProfileDatabase(DbPath());
    OpenCardDialog("lblCreateCard", Dialog(), AfterWorkerPass([&] {
                       ASSERT_TRUE(other.Profiles().DeleteProfile(2));
                       // Drops the boxes recorded so far, so that the comparison below sees only
                       // what the presented card caused.
                       messages.boxes.clear();
                       PresentBlank(Dialog(), "first", {0x01, 0x02, 0x03, 0x04});
                       EXPECT_EQ(messages.Texts(), QStringList{testing::kNotActivatedText});
                       EXPECT_EQ(Msg(Dialog())->text(), CardNotRegisteredText(0x04030201, 4096));
                       // After the refusal the worker stops taking cards while the dialog is still
                       // open.
                       EXPECT_TRUE(program->Worker().Paused());
                   }));
    EXPECT_EQ(HexOf(Block("first", kTransportNumberBlock)), NumberBlockHex(4096));
    // Read through the other station's connection, which serves either back end.
    EXPECT_TRUE(testing::CardRows(other.connection()).empty());
    const std::vector<TCardClaim> claims = other.Cards().CardClaims();
    ASSERT_EQ(claims.size(), 1u);
    EXPECT_EQ(claims[0].CardNumber, 4096);
    // Serial is optional in a claim, and an empty optional does not equal a value, so this also
    // proves that the claim was bound to the card.
    EXPECT_EQ(claims[0].Serial, 0x04030201);
    // No row holds 4096; the claim alone makes the register go on to 4097, and so no second card
    // gets the number already written.
    EXPECT_EQ(other.Cards().NextCardNumber(), 4097);
}

// Supplies the StoreBackend values that GetParam() returns; a TEST_P body runs only for the values
// instantiated.
VANTEL_ON_BOTH_BACKENDS(ProfileDeletedElsewhere);

}  // namespace
}  // namespace vantel
