#include "ui/qt_translation.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>

namespace vantel {
namespace {

// Loaded and installed the way the program's start does it.
TEST(QtTranslation, StandardButtonsReadInRussian) {
    QTranslator translator;
    ASSERT_TRUE(LoadQtTranslation(translator));
    ASSERT_TRUE(QCoreApplication::installTranslator(&translator));
    QMessageBox box(QMessageBox::Question, QStringLiteral("Подтверждение"), QStringLiteral("?"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Ok);
    const auto text = [&box](QMessageBox::StandardButton which) {
        return box.button(which)->text().remove(QLatin1Char('&'));
    };
    EXPECT_EQ(text(QMessageBox::Yes), QStringLiteral("Да"));
    EXPECT_EQ(text(QMessageBox::No), QStringLiteral("Нет"));
    EXPECT_EQ(text(QMessageBox::Ok), QStringLiteral("OK"));
    QCoreApplication::removeTranslator(&translator);
}

}  // namespace
}  // namespace vantel
