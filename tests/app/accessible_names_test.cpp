// Every control an operator can use, in every window the program makes, must tell assistive
// technology what it is: screen readers and accessibility-driven tools find controls by name.
// What a field holds is read out as the field shows it.

#include "tests/support/program_fixture.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>

namespace vantel::testing {
namespace {

bool Interactive(const QWidget* w) {
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
           qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
           qobject_cast<const QAbstractItemView*>(w);
}

// Parts Qt builds inside its own composite controls (a spin box's line edit, a table's
// headers, a scroll area's bars) are named by their owner.
bool InsideQtComposite(const QWidget* w, const QWidget* window) {
    for (const QWidget* p = w; p != nullptr && p != window; p = p->parentWidget()) {
        if (p->objectName().startsWith(QLatin1String("qt_")) ||
            (p != w &&
             (qobject_cast<const QComboBox*>(p) || qobject_cast<const QAbstractSpinBox*>(p) ||
              qobject_cast<const QAbstractItemView*>(p)))) {
            return true;
        }
    }
    return false;
}

TEST_F(ProgramFixture, EveryControlOfEveryWindowHasAnAccessibleName) {
    Start();
    const QList<QWidget*> windows{&Main(),
                                  &program->PasswordDialog(),
                                  &program->AboutBox(),
                                  &program->ProfileDialog(),
                                  &program->NewCardDialog(),
                                  &program->MasterCardDialog(),
                                  &program->CardEraseDialog(),
                                  &program->ChangeProfileDialog(),
                                  &program->ReaderActivateDialog(),
                                  &program->CardReadDialog(),
                                  &program->CardCheckDialog(),
                                  &program->TestCardGeneration()};
    int checked = 0;
    for (QWidget* window : windows) {
        for (QWidget* control : window->findChildren<QWidget*>()) {
            if (!Interactive(control) || InsideQtComposite(control, window) ||
                control->window() != window) {
                continue;
            }
            // A selector or a list without a name of its own would be read out by its
            // content, which says nothing of what it is for.
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(control);
            ASSERT_NE(face, nullptr);
            const bool contentNamed = qobject_cast<const QComboBox*>(control) ||
                                      qobject_cast<const QAbstractItemView*>(control);
            const QString name =
                contentNamed ? control->accessibleName() : face->text(QAccessible::Name);
            EXPECT_FALSE(name.trimmed().isEmpty()) << window->objectName().toStdString() << " / "
                                                   << control->objectName().toStdString();
            // A masked field is read as shown: its text() leaves out the blank positions.
            if (const auto* edit = qobject_cast<const QLineEdit*>(control);
                edit != nullptr && !edit->inputMask().isEmpty()) {
                EXPECT_EQ(face->text(QAccessible::Value), edit->displayText())
                    << window->objectName().toStdString() << " / "
                    << control->objectName().toStdString();
            }
            ++checked;
        }
    }
    EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace vantel::testing
