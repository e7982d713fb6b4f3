// Texts must be readable whole with this desktop's fonts, which are wider than the ones the
// forms were first laid out for.

#include "card/card_message.h"
#include "dialogs/card_texts.h"
#include "tests/support/card_dialog_parts.h"
#include "tests/support/program_fixture.h"

#include <QLabel>

namespace vantel::testing {
namespace {

bool ShowsWhole(const QLabel* label) {
    const int needed =
        label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
    return label->height() >= needed &&
           (label->wordWrap() || label->width() >= label->sizeHint().width());
}

TEST_F(ProgramFixture, ReplacedProfileLabelAndNameFitTheProfileForm) {
    Start();
    auto& dialog = program->ProfileDialog();
    const auto* label = Child<QLabel>(&dialog, "lblReplaces");
    const auto* name = Child<QLabel>(&dialog, "lblProfileName");
    const auto* field = Child<QWidget>(&dialog, "edtName");

    dialog.SetProfileName(QStringLiteral("Транспортный"));
    dialog.show();
    EXPECT_TRUE(ShowsWhole(label));
    EXPECT_GE(name->x(), label->geometry().right());
    EXPECT_LE(name->geometry().right(), field->geometry().right());
    EXPECT_EQ(name->text(), QStringLiteral("Транспортный"));

    // A name longer than its place is cut with an ellipsis and given whole as the tool tip.
    const QString longName = QStringLiteral("Главный корпус, северный вход, второй этаж");
    dialog.SetProfileName(longName);
    EXPECT_TRUE(name->text().endsWith(QChar(0x2026)));
    EXPECT_LE(name->fontMetrics().horizontalAdvance(name->text()), name->width());
    EXPECT_EQ(name->toolTip(), longName);
    EXPECT_EQ(name->accessibleName(), longName);
    dialog.hide();
}

TEST_F(ProgramFixture, ChangeProfileReasonIsNotCutOff) {
    Start();
    auto& dialog = program->ChangeProfileDialog();
    dialog.show();  // with neither profile chosen, the longest reason shows
    QApplication::processEvents();
    const auto* reason = Child<QLabel>(&dialog, "lblErrorProfile");
    ASSERT_TRUE(reason->isVisible());
    EXPECT_TRUE(ShowsWhole(reason))
        << reason->height() << " < " << reason->heightForWidth(reason->width());
    dialog.hide();
}

TEST_F(ProgramFixture, LongestCardMessagesAreShownWhole) {
    Start();
    // The change profile dialog is not armed without two profiles to move between: its
    // warning is shown as its handler would show it.
    auto& change = program->ChangeProfileDialog();
    const struct {
        QWidget* dialog;
        std::function<void()> show;
    } cases[] = {
        {&program->NewCardDialog(), [&] { Deliver(&program->NewCardDialog(), CARD_DETECTED); }},
        {&program->CardEraseDialog(),
         [&] { Deliver(&program->CardEraseDialog(), CARD_PROCESS_ERROR); }},
        {&change, [&] { change.ShowMsg(true, CardDetectedText(), kCardDetectedMs); }},
    };
    for (const auto& c : cases) {
        c.dialog->show();
        c.show();
        QApplication::processEvents();
        const auto* shown = Child<QLabel>(c.dialog, "lblMsg");
        ASSERT_TRUE(shown->isVisible()) << c.dialog->objectName().toStdString();
        EXPECT_TRUE(ShowsWhole(shown))
            << c.dialog->objectName().toStdString() << ": " << shown->height() << " < "
            << shown->heightForWidth(shown->width());
        c.dialog->hide();
    }
}

}  // namespace
}  // namespace vantel::testing
