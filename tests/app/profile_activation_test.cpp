/*
 * Drives profile activation through the running program and checks which password entries unlock
 * the current profile. The first three tests start the program, queue an answer for the modal
 * password dialog, and only then trigger the activation action. The outcome is read back from the
 * status text, the action's enabled state, the profile's Activated flag and the recorded message
 * boxes. The last test calls ActivateProfile() directly with no profile at all.
 */
#include "app/password_dialog.h"
#include "tests/support/program_fixture.h"

#include <QLineEdit>
#include <QPushButton>

namespace vantel {
namespace {

using testing::Child;
using testing::ProgramFixture;

// Both texts are compared whole, so the double blanks around the profile name count as well.
constexpr auto kActive = "Текущий профиль:  Транспортный  (АКТИВЕН)";
constexpr auto kInactive = "Текущий профиль:  Транспортный  (не активен)";

TEST_F(ProgramFixture, RightPasswordActivatesOncePerRun) {
    Start();
    AnswerPassword("abcdef");
    Find<QWidget>("btnActivate");
    Action("actProfActivate")->trigger();
    EXPECT_EQ(ProfileStatus(), QString::fromUtf8(kActive));
    EXPECT_FALSE(Action("actProfActivate")->isEnabled());
    EXPECT_TRUE(Main().CurrentProfile()->Activated);

    // Another profile current in between: still activated, and no dialog is asked for.
    auto* combo = Find<QComboBox>("cbProfiles");
    // Up leaves the activated profile for one that is not, which enables the action again; Down
    // returns to the first.
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Up);
    EXPECT_TRUE(Action("actProfActivate")->isEnabled());
    QTest::keyClick(combo, Qt::Key_Down);
    EXPECT_EQ(ProfileStatus(), QString::fromUtf8(kActive));
    // A disabled action ignores trigger(), so the repeat request goes straight to
    // ActivateProfile().
    EXPECT_TRUE(Main().ActivateProfile(Main().CurrentProfile()));
    EXPECT_TRUE(messages.boxes.isEmpty());
}

TEST_F(ProgramFixture, WrongCancelledOrEscapedPasswordLeavesProfileInactive) {
    Start();
    // All attempts run in one program, one after another, so a failed attempt must also leave
    // nothing behind that helps the next.
    const std::vector<std::function<void(QWidget*)>> attempts = {
        [](QWidget* d) {  // differs in letter case only
            QTest::keyClicks(Child<QLineEdit>(d, "edtPassword"), "ABCDEF");
            QTest::keyClick(d, Qt::Key_Return);
        },
        [](QWidget* d) {
            // The password is right here and in the Escape case below; how the dialog is closed
            // decides, not the text.
            QTest::keyClicks(Child<QLineEdit>(d, "edtPassword"), "abcdef");
            QTest::mouseClick(Child<QPushButton>(d, "btnCancel"), Qt::LeftButton);
        },
        [](QWidget* d) {
            QTest::keyClicks(Child<QLineEdit>(d, "edtPassword"), "abcdef");
            QTest::keyClick(d, Qt::Key_Escape);
        },
        [](QWidget* d) {  // a leading part of the right password
            QTest::keyClicks(Child<QLineEdit>(d, "edtPassword"), "abcde");
            QTest::keyClick(d, Qt::Key_Return);
        },
        [](QWidget* d) {  // trailing blank is not trimmed
            QTest::keyClicks(Child<QLineEdit>(d, "edtPassword"), "abcdef ");
            QTest::keyClick(d, Qt::Key_Return);
        },
    };
    for (const auto& attempt : attempts) {
        // The handler has to be in place before trigger(), because it is what closes the modal
        // dialog.
        WhenModal(QStringLiteral("TfrmPass"), attempt);
        Action("actProfActivate")->trigger();
        EXPECT_EQ(ProfileStatus(), QString::fromUtf8(kInactive));
        EXPECT_FALSE(Main().CurrentProfile()->Activated);
    }
    // None of the five failures may produce a message.
    EXPECT_TRUE(messages.boxes.isEmpty());
}

TEST_F(ProgramFixture, PasswordDialogStartsEmptyWithOkDisabled) {
    Start();
    bool checked = false;
    // The handler sets checked at its end; without that flag a dialog that never came up would let
    // the test pass with none of these expectations run.
    WhenModal(QStringLiteral("TfrmPass"), [&](QWidget* d) {
        auto* edit = Child<QLineEdit>(d, "edtPassword");
        auto* ok = Child<QPushButton>(d, "btnOK");
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Пароль"));
        EXPECT_EQ(Child<QLineEdit>(d, "edtProf")->text(), QStringLiteral("Транспортный"));
        EXPECT_TRUE(edit->text().isEmpty());
        EXPECT_FALSE(ok->isEnabled());
        EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
        QTest::keyClicks(edit, "abc");
        EXPECT_EQ(edit->displayText(), "***");  // one star per character
        edit->clear();
        QTest::keyClick(d, Qt::Key_Return);  // OK disabled: Enter does nothing
        EXPECT_TRUE(d->isVisible());
        // Thirteen characters are typed and the last three, "ABC", are dropped.
        QTest::keyClicks(edit, "0123456789ABC");
        EXPECT_EQ(edit->text(), "0123456789");  // at most 10 characters
        EXPECT_TRUE(ok->isEnabled());
        QTest::keyClick(d, Qt::Key_Return);  // wrong password
        checked = true;
    });
    Action("actProfActivate")->trigger();
    ASSERT_TRUE(checked);

    // The next showing does not offer the earlier text.
    checked = false;
    WhenModal(QStringLiteral("TfrmPass"), [&](QWidget* d) {
        EXPECT_TRUE(Child<QLineEdit>(d, "edtPassword")->text().isEmpty());
        EXPECT_FALSE(Child<QPushButton>(d, "btnOK")->isEnabled());
        EXPECT_EQ(QApplication::focusWidget(), Child<QLineEdit>(d, "edtPassword"));
        QTest::keyClick(d, Qt::Key_Escape);
        checked = true;
    });
    Action("actProfActivate")->trigger();
    EXPECT_TRUE(checked);
}

TEST_F(ProgramFixture, ActivatingNoProfileSaysSo) {
    Start();
    EXPECT_FALSE(Main().ActivateProfile(nullptr));
    // Stops the test here if no box was recorded, since the lines below index the first one.
    ASSERT_EQ(messages.boxes.size(), 1);
    EXPECT_EQ(messages.boxes[0].text, QStringLiteral("Не активирован профиль безопасности."));
    EXPECT_EQ(messages.boxes[0].title, QStringLiteral("Нет профиля"));
    EXPECT_EQ(messages.boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(messages.boxes[0].owner, &Main());
}

}  // namespace
}  // namespace vantel
