/*
 * Exercises the creation of a security profile that replaces the current one, from the command
 * through the password and properties dialogs to the stored row, the reloaded list and the
 * optional master card. An Entry describes what is typed, FillAndConfirm() types it into the
 * dialog, and Create() queues these answers before triggering the command. Later tests show the
 * properties dialog by itself to check its key fields, accessibility, OK rule and sector bounds.
 * The dialog object is reused within a program run, so state left from one showing matters to the
 * next.
 */
#include "app/profile_properties_dialog.h"
#include "card/card_worker.h"
#include "dialogs/master_card_dialog.h"
#include "store/profile_database.h"
#include "tests/support/programmed_cards.h"
#include "tests/support/store_fixture.h"
#include "ui/hex_field.h"

#include <sqlite3.h>
#include <QAccessible>
#include <QCheckBox>
#include <QClipboard>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <functional>

namespace vantel {
namespace {

using testing::CardRow;
using testing::Child;
using testing::TypeText;

// While alive, a dialog of that name (any, when empty) that comes up is a failure and is
// closed at once.
class ModalRefusal {
public:
    // Polls every 10 ms while the event loop runs, which includes the nested loop of a modal
    // dialog. Rejecting the dialog ends that loop, so the test goes on after the failure instead
    // of hanging. The lambda uses this, and the connection ends with timer_, which is destroyed
    // before name_.
    explicit ModalRefusal(QString name) : name_(std::move(name)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (modal && (name_.isEmpty() || modal->objectName() == name_)) {
                ADD_FAILURE() << modal->objectName().toStdString() << " was shown";
                modal->reject();
            }
        });
        timer_.start(10);
    }

private:
    QString name_;
    QTimer timer_;
};

// With an empty text the field is simply left empty, which the OK test uses for its row without a
// name.
void Retype(QLineEdit* edit, const QString& text) {
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    TypeText(edit, text);
}

// Typing starts at the first digit and overwrites the zeros from the left, so a short text fills
// the high digits: "1" gives 10 00 00 00 00 00, not a key of value 1.
void TypeKey(QLineEdit* edit, const QString& text) {
    QTest::keyClick(edit, Qt::Key_Home);
    TypeText(edit, text);
}

// What the operator enters in the properties dialog.
struct Entry {
    // The defaults form an entry the dialog accepts, so a test changes only the fields it is
    // about. Key A is in lower case and the password holds a colon, so that case folding and the
    // stored form of the password are covered too.
    QString name = QStringLiteral("Склад 2");
    QString keyA = QStringLiteral("a1b2c3d4e5f6");
    QString keyB = QStringLiteral("0102030405AB");
    QString password = QStringLiteral("Pa:ss");
    QString repeat = QStringLiteral("Pa:ss");
    int sectorSteps = 4;  // arrow-up presses from the initial 1
    bool originalId = false;
    bool masterCard = false;
};

// Expects a freshly reset dialog: the name must have the focus with its initial text selected, or
// typing would add to that text instead of replacing it.
void FillAndConfirm(QWidget* dialog, const Entry& e) {
    auto* name = Child<QLineEdit>(dialog, "edtName");
    EXPECT_EQ(dialog->focusWidget(), name);
    EXPECT_EQ(name->selectedText(), QStringLiteral("<имя профиля>"));
    TypeText(name, e.name);  // replaces the selected initial text
    auto* sector = Child<QSpinBox>(dialog, "sedSectorNumber");
    // The steps are relative, so the default of 4 presses takes the sector from 1 to 5.
    for (int i = 0; i < e.sectorSteps; ++i) {
        QTest::keyClick(sector, Qt::Key_Up);
    }
    TypeKey(Child<QLineEdit>(dialog, "edtKeyA"), e.keyA);
    TypeKey(Child<QLineEdit>(dialog, "edtKeyB"), e.keyB);
    TypeText(Child<QLineEdit>(dialog, "edtPasswd1"), e.password);
    TypeText(Child<QLineEdit>(dialog, "edtPasswd2"), e.repeat);
    for (auto [box, wanted] :
         {std::pair{"cbxUseOriginalId", e.originalId}, std::pair{"cbMasterCard", e.masterCard}}) {
        auto* check = Child<QCheckBox>(dialog, box);
        // Space toggles, so it is pressed only when the state differs. The master card box starts
        // checked, for example, and needs one press for masterCard = false, while the original ID
        // box may still carry the state of an earlier use.
        if (check->isChecked() != wanted) {
            QTest::keyClick(check, Qt::Key_Space);
        }
    }
    QTest::mouseClick(Child<QPushButton>(dialog, "btnOk"), Qt::LeftButton);
}

class ProfileCreationFixture : public testing::CardDialogFixture {
protected:
    // Starts without a reader; the master card fixture overrides this to start with one.
    void SetUp() override { Start(); }

    TfrmProfileProp& Dialog() { return program->ProfileDialog(); }
    template <typename T>
    T* DialogChild(const char* name) {
        return Child<T>(&Dialog(), name);
    }
    // Runs the command: the replaced profile's password (unless empty: already activated),
    // then the properties dialog filled with the entry.
    void Create(const Entry& entry, const QString& password = QStringLiteral("abcdef")) {
        // Both answers are queued before the trigger, as the command shows its dialogs while
        // trigger() is still running. Passing an empty password for a profile that is not yet
        // activated would leave its password dialog unanswered.
        if (!password.isEmpty()) {
            AnswerPassword(password);
        }
        WhenModal(QStringLiteral("TfrmProfileProp"),
                  [entry](QWidget* d) { FillAndConfirm(d, entry); });
        Action("actProfileCreate")->trigger();
    }
};

TEST_F(ProfileCreationFixture, EmptyProfileIsRefusedBeforeAnyPassword) {
    SelectProfile(1);
    // The empty name makes every dialog a failure, the password dialog included.
    const ModalRefusal noDialog{QString()};
    ClickLink("lblProfileCreate");
    ASSERT_EQ(messages.boxes.size(), 1);
    EXPECT_EQ(messages.boxes[0].text,
              QStringLiteral("Новый профиль нельзя создать на базе \"Пустого\"."));
    EXPECT_EQ(messages.boxes[0].title, QStringLiteral("Выберите профиль"));
    EXPECT_EQ(messages.boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(messages.boxes[0].owner, &Main());
    EXPECT_FALSE(Main().CurrentProfile()->Activated);
    // The program starts with two profiles, so 2 means that nothing was added.
    EXPECT_EQ(Scalar("SELECT count(*) FROM Profiles"), 2);
}

TEST_F(ProfileCreationFixture, TransportIsReplacedAndTheNewProfileIsCurrentAndActive) {
    // "Пустой" activated earlier must ask again after the creation.
    SelectProfile(1);
    AnswerPassword("abcdef");
    Action("actProfActivate")->trigger();
    ASSERT_TRUE(Main().CurrentProfile()->Activated);
    SelectProfile(2);

    Entry entry;
    entry.masterCard = true;  // no reader: refused, but the profile stands
    Create(entry);

    ASSERT_EQ(messages.boxes.size(), 1);
    EXPECT_EQ(messages.boxes[0].title, QStringLiteral("Нет считывателя"));
    // Ids 1 and 2 are taken at the start, so the first profile created gets 3 and the next one 4.
    const TSecProfile* created = Main().ProfileList.FindProfileById(3);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->Caption, QStringLiteral("Склад 2"));
    EXPECT_EQ(created->Sector, 5);
    // The typed digits read from left to right as one 48-bit number, the first digit being the
    // highest.
    EXPECT_EQ(created->KeyA, 0xA1B2C3D4E5F6u);
    EXPECT_EQ(created->KeyB, 0x0102030405ABu);
    EXPECT_EQ(created->Password, QStringLiteral("Paъss"));  // the stored form of a colon
    EXPECT_EQ(created->PrevProfileId, 2);
    EXPECT_EQ(created->PrevKeyB, 0xB1B2B3B4B5B6u);  // the transport profile's Key B
    EXPECT_EQ(created->KeyDataFlag, 1);
    EXPECT_EQ(created->UseOrigCardId, 0);
    EXPECT_EQ(created->Protected, 0);

    EXPECT_EQ(Main().CurrentProfileId, 3);
    EXPECT_TRUE(created->Activated);
    // After a creation the replaced profile and the new one are activated, and an activation made
    // earlier on another profile is gone. The second creation below repeats the pattern: 3 and 4
    // are active, 2 no longer is.
    EXPECT_TRUE(Main().ProfileList.FindProfileById(2)->Activated);
    EXPECT_FALSE(Main().ProfileList.FindProfileById(1)->Activated);
    EXPECT_EQ(Find<QComboBox>("cbProfiles")->currentText(), QStringLiteral("Склад 2"));
    EXPECT_EQ(Find<QComboBox>("cbProfiles")->count(), 3);
    EXPECT_EQ(ProfileStatus(), QStringLiteral("Текущий профиль:  Склад 2  (АКТИВЕН)"));
    EXPECT_FALSE(Action("actProfActivate")->isEnabled());

    // The new profile can itself be replaced, without its password being asked.
    Entry next;
    next.name = QStringLiteral("Склад 3");
    next.originalId = true;
    next.sectorSteps = 0;
    Create(next, QString());
    const TSecProfile* third = Main().ProfileList.FindProfileById(4);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->PrevProfileId, 3);
    // The previous Key B comes from the profile just replaced, number 3, and not from the
    // transport profile at the start of the chain.
    EXPECT_EQ(third->PrevKeyB, 0x0102030405ABu);
    EXPECT_EQ(third->UseOrigCardId, 1);
    EXPECT_EQ(third->Sector, 1);
    // Profile 3 is looked up again because a successful creation reloads the list, so the earlier
    // pointer may no longer be valid.
    EXPECT_TRUE(Main().ProfileList.FindProfileById(3)->Activated);
    EXPECT_FALSE(Main().ProfileList.FindProfileById(2)->Activated);
    EXPECT_EQ(messages.boxes.size(), 1);  // no master card wanted, no reader check
}

TEST_F(ProfileCreationFixture, SameCaptionTwiceStillPicksTheNewProfile) {
    Entry entry;
    entry.name = QStringLiteral("Дверь");
    Create(entry);
    SelectProfile(2);
    Create(entry, QString());  // the transport profile stays activated
    ASSERT_EQ(Scalar("SELECT count(*) FROM Profiles WHERE CAPTION = 'Дверь'"), 2);
    // Profiles 3 and 4 share one caption, so a selection by text could land on 3. The id held in
    // the combo box's item data tells them apart.
    EXPECT_EQ(Main().CurrentProfileId, 4);
    EXPECT_EQ(Find<QComboBox>("cbProfiles")->currentData().toInt(), 4);
    EXPECT_TRUE(Main().ProfileList.FindProfileById(4)->Activated);
    EXPECT_FALSE(Main().ProfileList.FindProfileById(3)->Activated);
    EXPECT_TRUE(messages.boxes.isEmpty());
}

// The three parts build on each other: the second activates the transport profile with the right
// password, which is why the third can pass an empty one.
TEST_F(ProfileCreationFixture, WrongPasswordCancelAndFailedStoreChangeNothing) {
    // Wrong password: no dialog, no message.
    {
        // The block ends the refusal before the next part, where the properties dialog is expected
        // to appear.
        const ModalRefusal noProperties{QStringLiteral("TfrmProfileProp")};
        AnswerPassword("ABCDEF");
        Action("actProfileCreate")->trigger();
    }
    EXPECT_TRUE(messages.boxes.isEmpty());
    EXPECT_FALSE(Main().CurrentProfile()->Activated);

    // Cancelled dialog: nothing stored.
    AnswerPassword("abcdef");
    WhenModal(QStringLiteral("TfrmProfileProp"), [](QWidget* d) {
        TypeText(Child<QLineEdit>(d, "edtName"), "Отменённый");
        QTest::mouseClick(Child<QPushButton>(d, "btnCancel"), Qt::LeftButton);
    });
    Action("actProfileCreate")->trigger();
    EXPECT_EQ(Scalar("SELECT count(*) FROM Profiles"), 2);
    EXPECT_TRUE(messages.boxes.isEmpty());

    // The store refuses: its message, and the list is not reloaded.
    const TSecProfile* before = Main().CurrentProfile();
    {
        // Inserts are refused only for the length of this block, so the failure hits the creation
        // alone.
        const testing::StatementRefusal noInserts(program->Database(), SQLITE_INSERT, nullptr);
        Create(Entry{}, QString());
    }
    ASSERT_EQ(messages.boxes.size(), 1);
    EXPECT_EQ(messages.boxes[0].text,
              QStringLiteral("Ошибка при записи в базу данных профиля \"Склад 2\""));
    // Comparing pointers shows what the id cannot: a reload would also end with id 2 current.
    EXPECT_EQ(Main().CurrentProfile(), before);  // the same object: no reload
    EXPECT_EQ(Main().CurrentProfileId, 2);
    EXPECT_EQ(Scalar("SELECT count(*) FROM Profiles"), 2);
}

// With a reader, creation goes on to the master card that moves the replaced profile's
// readers to the new profile.
class ProfileMasterCardFixture : public ProfileCreationFixture {
protected:
    void SetUp() override { StartWithReader(); }
};

TEST_F(ProfileMasterCardFixture, NewProfileIsTheFixedTargetOfItsMasterCard) {
    TfrmMasterCard& master = program->MasterCardDialog();
    // The handler is registered first, because the master card dialog opens from within Create()
    // and the card has to be presented while it is up.
    WhileShown(master, [&] {
        EXPECT_FALSE(master.cbProfiles()->isEnabled());
        EXPECT_EQ(master.cbProfiles()->currentData().toInt(), 3);
        // Profile is the replaced one, whose readers will take the card, and TargetProfile is the
        // one they are to move to.
        EXPECT_EQ(master.Profile, Main().ProfileList.FindProfileById(2));
        EXPECT_EQ(master.TargetProfile, Main().ProfileList.FindProfileById(3));
        EXPECT_FALSE(program->Worker().Paused());  // armed at once: no password asked
        WaitForWorkerPass();
        PresentBlank(master, "m1", {0x11, 0x22, 0x33, 0x44});
        EXPECT_EQ(Msg(master)->text(), QStringLiteral("Карта успешно инициализирована."));
    });
    Entry entry;
    entry.masterCard = true;
    Create(entry);

    EXPECT_TRUE(messages.boxes.isEmpty());
    // The card's bytes 11 22 33 44 appear as 0x44332211: the first byte is the lowest of the
    // number.
    EXPECT_EQ(Rows(), (std::vector<CardRow>{{2, 1, 0x44332211, 4096}}));
    // In the transport profile's sector 1, the data block names the new profile.
    EXPECT_EQ(testing::HexOf(Block("m1", 5)),
              testing::MasterDataHex({5, "A1B2C3D4E5F6", "0102030405AB"}));
    // The worker was running while the dialog was up and must be paused again once it has closed.
    EXPECT_TRUE(program->Worker().Paused());
    EXPECT_EQ(Main().CurrentProfileId, 3);
    EXPECT_EQ(ProfileStatus(), QStringLiteral("Текущий профиль:  Склад 2  (АКТИВЕН)"));
}

// The dialog on its own, shown as the command shows it.
class PropertiesDialogFixture : public ProfileCreationFixture {
protected:
    // Uses show() rather than exec(), so the test body runs on with the dialog visible. Fields are
    // reset before showing.
    void SetUp() override {
        ProfileCreationFixture::SetUp();
        Dialog().ResetFields();
        Dialog().show();
    }
    void TearDown() override {
        Dialog().hide();
        ProfileCreationFixture::TearDown();
    }
};

TEST_F(PropertiesDialogFixture, FormTextsAndAccessibleNames) {
    EXPECT_EQ(Dialog().windowTitle(), QStringLiteral("Профиль безопасности"));
    EXPECT_EQ(Dialog().size(), QSize(393, 449));
    EXPECT_EQ(DialogChild<QLineEdit>("edtName")->text(), QStringLiteral("<имя профиля>"));
    EXPECT_EQ(DialogChild<QLineEdit>("edtKeyA")->displayText(), "00 00 00 00 00 00");
    EXPECT_EQ(DialogChild<QLineEdit>("edtKeyB")->displayText(), "00 00 00 00 00 00");
    EXPECT_TRUE(DialogChild<QLineEdit>("edtKeyA")->font().family().startsWith("Courier New"));
    EXPECT_EQ(DialogChild<QLineEdit>("edtPasswd1")->maxLength(), 10);
    EXPECT_EQ(DialogChild<QLineEdit>("edtPasswd2")->echoMode(), QLineEdit::Password);
    for (const char* name : {"edtPasswd1", "edtPasswd2"}) {
        // Each field is cleared again so that no password text is left behind for the checks that
        // follow.
        DialogChild<QLineEdit>(name)->setText(QStringLiteral("abc"));
        EXPECT_EQ(DialogChild<QLineEdit>(name)->displayText(), "***") << name;  // a star each
        DialogChild<QLineEdit>(name)->clear();
    }
    EXPECT_FALSE(DialogChild<QDateEdit>("edtDate")->isEnabled());
    EXPECT_EQ(DialogChild<QDateEdit>("edtDate")->date(), QDate::currentDate());
    EXPECT_EQ(DialogChild<QSpinBox>("sedSectorNumber")->value(), 1);
    EXPECT_TRUE(DialogChild<QCheckBox>("cbMasterCard")->isChecked());
    EXPECT_TRUE(DialogChild<QPushButton>("btnOk")->isDefault());
    EXPECT_EQ(DialogChild<QLabel>("lblHint")->text(),
              QStringLiteral("Длина имени профиля не менее 4-х символов, ключи не должны быть "
                             "равны нулю, длина пароля не менее 4-х символов."));

    // Names are compared exactly, including the trailing blank in those of the two key fields.
    const std::pair<const char*, QString> names[] = {
        {"edtName", QStringLiteral("Название профиля:")},
        {"edtDate", QStringLiteral("Дата создания:")},
        {"sedSectorNumber", QStringLiteral("Сектор карты:")},
        {"edtKeyA", QStringLiteral("Ключ А (для чтения): ")},
        {"edtKeyB", QStringLiteral("Ключ В (для записи): ")},
        {"edtPasswd1", QStringLiteral("Пароль для доступа к профилю:")},
        {"edtPasswd2", QStringLiteral("Повторите ввод пароля еще раз:")},
        {"cbxUseOriginalId", QStringLiteral("Использовать оригинальный ID карты")},
        {"cbMasterCard", QStringLiteral("Создать мастер-карту профиля")},
        {"btnOk", QStringLiteral("Ok")},
        {"btnCancel", QStringLiteral("Отмена")},
    };
    for (const auto& [control, name] : names) {
        QAccessibleInterface* a =
            QAccessible::queryAccessibleInterface(Child<QWidget>(&Dialog(), control));
        ASSERT_NE(a, nullptr) << control;
        EXPECT_EQ(a->text(QAccessible::Name), name) << control;
    }
}

TEST_F(PropertiesDialogFixture, KeyFieldsTakeHexDigitsOnlyTypedOrPasted) {
    auto* key = DialogChild<QLineEdit>("edtKeyA");
    struct Case {
        const char* typed;
        const char* shown;
        std::uint64_t value;
    };
    // Characters that are not hex digits are skipped without using up a place, so "f f" gives FF.
    // The last text is split into two literals because "\x01" directly followed by 1 would be read
    // as one longer escape.
    const Case typed[] = {
        {"a", "A0 00 00 00 00 00", 0xA00000000000},
        {"g .:-x", "00 00 00 00 00 00", 0},
        {"0a1B2c3D4e5F", "0A 1B 2C 3D 4E 5F", 0x0A1B2C3D4E5F},
        {"f f", "FF 00 00 00 00 00", 0xFF0000000000},
        {"\x7f\x01"
         "1",
         "10 00 00 00 00 00", 0x100000000000},
    };
    for (const Case& c : typed) {
        key->setText("000000000000");
        TypeKey(key, QString::fromUtf8(c.typed));
        EXPECT_EQ(key->displayText(), c.shown) << c.typed;
        EXPECT_EQ(Dialog().GetKeyA(), c.value) << c.typed;
    }
    // Backspace still takes a digit back.
    QTest::keyClick(key, Qt::Key_Backspace);
    EXPECT_EQ(key->displayText(), "00 00 00 00 00 00");
    EXPECT_EQ(Dialog().GetKeyA(), 0u);

    struct Pasted {
        const char* before;
        int cursor;
        const char* paste;
        const char* shown;
    };
    // Cursor positions count the blanks shown between bytes: 3 is the start of the second byte and
    // 6 that of the third. In the last row only the plain 9 survives, and it replaces the first C
    // of CC, giving 9C.
    const Pasted pasted[] = {
        {"000000000000", 0, "a1:b2-c3 d4ze5f6", "A1 B2 C3 D4 E5 F6"},
        // Digits of other scripts pass the mask but not the field.
        {"000000000000", 0, "1\u0663 2\uFF13a\u00B2", "12 A0 00 00 00 00"},
        {"AABBCCDDEEFF", 3, "\u0663\u0664", "AA BB CC DD EE FF"},
        {"AABBCCDDEEFF", 6, "9\uFF19\u0669", "AA BB 9C DD EE FF"},
    };
    for (const Pasted& p : pasted) {
        key->setText(p.before);
        key->setCursorPosition(p.cursor);
        QGuiApplication::clipboard()->setText(QString::fromUtf8(p.paste));
        QTest::keyClick(key, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(key->displayText(), p.shown) << p.paste;
        for (const QChar c : key->displayText()) {
            EXPECT_TRUE(QStringLiteral("0123456789ABCDEF ").contains(c)) << p.paste;
        }
    }
}

// A key is read out as it is shown, zeros and all (text() of a field whose blank is "0" drops
// them), and assistive technology edits it as typing would.
TEST_F(PropertiesDialogFixture, KeyFieldsReadAndEditAsShownThroughAccessibility) {
    auto* key = DialogChild<QLineEdit>("edtKeyA");
    TypeKey(key, "000000000001");
    ASSERT_EQ(key->displayText(), "00 00 00 00 00 01");
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(key);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->text(QAccessible::Value), "00 00 00 00 00 01");
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Ключ А (для чтения): "));
    EXPECT_TRUE(face->state().editable);
    QAccessibleTextInterface* text = face->textInterface();
    ASSERT_NE(text, nullptr);
    // Twelve digits and five blanks make 17 characters. The end offset is exclusive, so 12 to 14
    // below is the fifth byte.
    EXPECT_EQ(text->characterCount(), 17);
    EXPECT_EQ(text->text(0, 17), "00 00 00 00 00 01");
    EXPECT_EQ(text->text(12, 14), "00");
    EXPECT_EQ(text->cursorPosition(), key->cursorPosition());
    // Each character's place leads back to it.
    for (int offset = 0; offset < 17; ++offset) {
        const QRect place = text->characterRect(offset);
        // The character rectangles are in screen coordinates, so the field's own area is mapped to
        // the screen before comparing.
        EXPECT_TRUE(QRect(key->mapToGlobal(QPoint(0, 0)), key->size()).contains(place)) << offset;
        EXPECT_EQ(text->offsetAtPoint(place.center()), offset);
    }
    // Wherever the cursor stands.
    const QRect placeOfSixth = text->characterRect(5);
    QTest::keyClick(key, Qt::Key_Home);
    EXPECT_EQ(text->characterRect(5), placeOfSixth);

    QAccessibleEditableTextInterface* edit = face->editableTextInterface();
    ASSERT_NE(edit, nullptr);
    struct Case {
        const char* what;
        std::function<void()> change;
        const char* shown;
    };
    // Each row works on the value the previous one left. Digits keep their places: inserting at 3
    // overwrites the second byte, and deleting 0 to 5 turns the first two bytes to zeros without
    // pulling the final 01 forward. "x9-c" loses its two foreign characters, and the fourth byte,
    // also in the replaced range, stays 00.
    const Case cases[] = {
        {"replace", [&] { edit->replaceText(0, 2, "a5"); }, "A5 00 00 00 00 01"},
        {"insert", [&] { edit->insertText(3, "b7"); }, "A5 B7 00 00 00 01"},
        {"delete", [&] { edit->deleteText(0, 5); }, "00 00 00 00 00 01"},
        {"not hex", [&] { edit->replaceText(6, 11, "x9-c"); }, "00 00 9C 00 00 01"},
        {"whole value", [&] { face->setText(QAccessible::Value, "0a0b0c0d0e0f"); },
         "0A 0B 0C 0D 0E 0F"},
    };
    for (const Case& c : cases) {
        c.change();
        EXPECT_EQ(key->displayText(), c.shown) << c.what;
        EXPECT_EQ(face->text(QAccessible::Value), c.shown) << c.what;
        // The field's number must agree as well: with the blanks removed, the text shown equals
        // the key written as 12 upper-case digits.
        EXPECT_EQ(UpperHex(Dialog().GetKeyA(), 12), QString(c.shown).remove(' ')) << c.what;
    }
    // From 3 up to but not including 8 covers the second and third bytes with the blank between
    // them.
    text->setSelection(0, 3, 8);
    EXPECT_EQ(key->selectionStart(), 3);
    EXPECT_EQ(key->selectedText(), "0B 0C");
    int start = 0;
    int end = 0;
    text->selection(0, &start, &end);
    EXPECT_EQ(std::pair(start, end), std::pair(3, 8));
}

TEST_F(PropertiesDialogFixture, OkOnlyWhenEveryRuleHolds) {
    auto* ok = DialogChild<QPushButton>("btnOk");
    EXPECT_FALSE(ok->isEnabled());  // empty password first of all
    struct Case {
        const char* name;
        const char* keyA;
        const char* keyB;
        const char* password;
        const char* repeat;
        bool enabled;
    };
    // Every row expecting false breaks a single rule, so a failure points to that rule. A null
    // name keeps the initial text, whereas "" empties the field.
    const Case cases[] = {
        {nullptr, "1", "2", "abcd", "abcd", true},  // the initial name counts as valid
        {"Abcd", "000000000001", "F", "abcd", "abcd", true},
        {"Abc", "1", "2", "abcd", "abcd", false},
        {"Abcd", "0", "2", "abcd", "abcd", false},
        {"Abcd", "1", "0", "abcd", "abcd", false},
        {"Abcd", "1", "2", "abc", "abc", false},
        {"Abcd", "1", "2", "abcd", "abcD", false},
        {"Abcd", "1", "2", "abcd", "", false},
        {"", "1", "2", "abcd", "abcd", false},
    };
    for (const Case& c : cases) {
        Dialog().ResetFields();
        if (c.name) {
            Retype(DialogChild<QLineEdit>("edtName"), QString::fromUtf8(c.name));
        }
        TypeKey(DialogChild<QLineEdit>("edtKeyA"), c.keyA);
        TypeKey(DialogChild<QLineEdit>("edtKeyB"), c.keyB);
        TypeText(DialogChild<QLineEdit>("edtPasswd1"), c.password);
        TypeText(DialogChild<QLineEdit>("edtPasswd2"), c.repeat);
        EXPECT_EQ(ok->isEnabled(), c.enabled)
            << (c.name ? c.name : "<initial>") << " " << c.keyA << " " << c.keyB << " "
            << c.password << "/" << c.repeat;
    }
    // Enter does nothing while OK is off.
    Dialog().hide();
    WhenModal(QStringLiteral("TfrmProfileProp"), [](QWidget* d) {
        QTest::keyClick(Child<QLineEdit>(d, "edtPasswd2"), Qt::Key_Return);
        EXPECT_TRUE(d->isVisible());
        // Escape ends exec(), which would otherwise not return.
        QTest::keyClick(d, Qt::Key_Escape);
    });
    EXPECT_EQ(Dialog().exec(), QDialog::Rejected);
}

TEST_F(PropertiesDialogFixture, SectorBoundsFollowTheOriginalIdBox) {
    auto* sector = DialogChild<QSpinBox>("sedSectorNumber");
    auto* original = DialogChild<QCheckBox>("cbxUseOriginalId");
    // The presses below only toggle the box, so the whole sequence depends on it starting
    // unchecked.
    ASSERT_FALSE(original->isChecked());
    QTest::keyClick(sector, Qt::Key_Down);
    EXPECT_EQ(sector->value(), 1);

    QTest::keyClick(original, Qt::Key_Space);
    QTest::keyClick(sector, Qt::Key_Down);
    EXPECT_EQ(sector->value(), 0);
    QTest::keyClick(original, Qt::Key_Space);  // unchecked with sector 0: raised to 1
    EXPECT_EQ(sector->value(), 1);

    // From 1 it takes 30 presses to reach 31; the other ten must have no effect.
    for (int i = 0; i < 40; ++i) {
        QTest::keyClick(sector, Qt::Key_Up);
    }
    EXPECT_EQ(sector->value(), 31);

    // The box keeps its state into the next use, and with it the lower bound 0.
    QTest::keyClick(original, Qt::Key_Space);
    Dialog().hide();
    Dialog().ResetFields();
    Dialog().show();
    EXPECT_TRUE(original->isChecked());
    // ResetFields() brings the sector back from 31 to 1 but leaves the box alone, so 0 stays
    // within reach.
    EXPECT_EQ(sector->value(), 1);
    EXPECT_EQ(sector->minimum(), 0);
    EXPECT_EQ(sector->maximum(), 31);
}

}  // namespace
}  // namespace vantel
