/*
 * Checks what the about dialog shows and how it closes, reading it through the object names of its
 * child widgets, so a renamed widget fails here. The dialog is built from the path of an
 * executable, whose version information fills the labels, and optionally from the settings and
 * database paths, which add two fields.
 */
#include "app/about_box.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace vantel {
namespace {

// A missing label gives a text such as "<no Version>" instead of a null dereference, so a failed
// comparison names the label that was not found.
QString Text(const QDialog& box, const char* name) {
    const auto* label = box.findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<no %1>").arg(QString::fromLatin1(name));
}

TEST(AboutBox, ShowsTheProgramsVersionInformationAndOkClosesIt) {
    TfrmAbout box(QStringLiteral(VANTEL_EXECUTABLE));
    EXPECT_EQ(box.windowTitle(), QStringLiteral("About"));
    EXPECT_EQ(box.size(), QSize(459, 284));
    EXPECT_EQ(Text(box, "ProductName"), QStringLiteral("Product:"));
    EXPECT_EQ(Text(box, "Version"), QStringLiteral("Version:"));
    EXPECT_EQ(Text(box, "Copyright"), QStringLiteral("Copyright:"));
    EXPECT_EQ(Text(box, "Comments"), QStringLiteral("Comments:"));
    EXPECT_FALSE(Text(box, "Label1").isEmpty());
    EXPECT_EQ(Text(box, "lblProductName"), QStringLiteral("Vantel"));
    EXPECT_EQ(Text(box, "lblFileVersion"), QStringLiteral("1.1.2.3"));
    EXPECT_EQ(Text(box, "lblCopyRight"), QStringLiteral("Copyright (C) 2026 Vantel developers"));
    EXPECT_EQ(Text(box, "lblComments"), QStringLiteral("Vantel with SQLite Database"));

    auto* ok = box.findChild<QPushButton*>(QStringLiteral("OKButton"));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), QStringLiteral("OK"));
    EXPECT_TRUE(ok->isDefault());

    // Shown modally as the menu does; the operator presses OK, then Enter the second time.
    QTimer::singleShot(0, ok, [ok] { QTest::mouseClick(ok, Qt::LeftButton); });
    // exec() blocks in its own event loop, so the click has to be queued beforehand; the zero
    // timer fires once that loop runs.
    EXPECT_EQ(box.exec(), QDialog::Accepted);
    EXPECT_FALSE(box.isVisible());
    // The key goes to the dialog, not to the button, so it closes the box only because OK is the
    // default button. Running the same object again also shows that it can be reopened after being
    // accepted.
    QTimer::singleShot(0, &box, [&box] { QTest::keyClick(&box, Qt::Key_Return); });
    EXPECT_EQ(box.exec(), QDialog::Accepted);
    EXPECT_EQ(Text(box, "lblFileVersion"), QStringLiteral("1.1.2.3"));
}

TEST(AboutBox, ShowsWhereTheSettingsAndDatabaseAre) {
    const TfrmAbout box(QStringLiteral(VANTEL_EXECUTABLE),
                        {QStringLiteral("/home/op/.config/vantel/Vantel3.ini"),
                         QStringLiteral("/srv/register/Vantel3.db3")});
    const auto* settings = box.findChild<QLineEdit*>(QStringLiteral("edtSettingsFile"));
    const auto* database = box.findChild<QLineEdit*>(QStringLiteral("edtDatabaseFile"));
    ASSERT_NE(settings, nullptr);
    ASSERT_NE(database, nullptr);
    EXPECT_EQ(settings->text(), QStringLiteral("/home/op/.config/vantel/Vantel3.ini"));
    EXPECT_EQ(database->text(), QStringLiteral("/srv/register/Vantel3.db3"));
    EXPECT_EQ(settings->accessibleName(), QStringLiteral("Settings:"));
    EXPECT_EQ(database->accessibleName(), QStringLiteral("Database:"));
    EXPECT_TRUE(database->isReadOnly());
    // The rows go under the panel and push the OK button down, all inside the box.
    const auto* ok = box.findChild<QPushButton*>(QStringLiteral("OKButton"));
    const auto* panel = box.findChild<QWidget*>(QStringLiteral("pnlAbout"));
    // QRect::bottom() is the last row inside the widget, so a strictly greater y means no overlap:
    // a panel at y 10 with height 100 ends at 109, and a field at 110 passes. The box is never
    // shown here, so these positions must be in place once it is constructed.
    EXPECT_GT(settings->y(), panel->geometry().bottom());
    EXPECT_GT(ok->y(), database->geometry().bottom());
    EXPECT_LE(ok->geometry().bottom(), box.height());
    EXPECT_EQ(Text(box, "lblFileVersion"), QStringLiteral("1.1.2.3"));
}

// The product name is the same with and without version information; the other three labels tell
// the two cases apart.
TEST(AboutBox, WithoutVersionInformationTheLabelsKeepTheirTexts) {
    const TfrmAbout box(QStringLiteral("/bin/true"));
    EXPECT_EQ(Text(box, "lblProductName"), QStringLiteral("Vantel"));
    EXPECT_EQ(Text(box, "lblFileVersion"), QStringLiteral("unknown"));
    EXPECT_EQ(Text(box, "lblCopyRight"), QStringLiteral("unknown"));
    // An empty text also proves that the label exists, since Text() answers a missing one with a
    // non-empty string.
    EXPECT_EQ(Text(box, "lblComments"), QString());
}

}  // namespace
}  // namespace vantel
