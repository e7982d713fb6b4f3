// Two stations on one shared register: what one does to the profiles, the other sees before its
// next command.

#include "tests/support/program_fixture.h"
#include "tests/support/register_fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QHelpEvent>
#include <QMenu>
#include <QStatusBar>
#include <QTest>
#include <QToolTip>

namespace vantel {
namespace {

class SharedProfiles : public testing::ProgramFixture {
protected:
    void SetUp() override {
        if (!reg.Available()) {
            GTEST_SKIP() << "no private PostgreSQL cluster (VANTEL_TEST_POSTGRES)";
        }
        store = reg.Settings();
        Start();
        other = std::make_unique<TProfileDatabase>(reg.Settings());
        other->OpenProfileDatabase(QString());
    }
    QStringList Captions() {
        QStringList captions;
        auto* combo = Find<QComboBox>("cbProfiles");
        for (int i = 0; i < combo->count(); ++i) {
            captions.append(combo->itemText(i));
        }
        return captions;
    }
    // A command that changes nothing: the About box, closed at once.
    void HarmlessCommand() {
        OnNextModal([](QWidget* box) { static_cast<QDialog*>(box)->reject(); });
        Command("miHelpAbout");
    }

    testing::TestRegister reg{StoreBackend::PostgreSql};
    std::unique_ptr<TProfileDatabase> other;  // the second station
};

// Backups of a shared register are the server's: the commands are off, and the menu says why,
// in the status line while it is open and in each command's tooltip.
TEST_F(SharedProfiles, BackupCommandsSayWhyTheyAreOff) {
    const QString why = QStringLiteral("средствами сервера");
    auto* menu = Find<QMenu>("miDatabase");
    auto* status = Find<QStatusBar>("sbMain");
    menu->popup(QPoint(0, 0));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    EXPECT_TRUE(status->currentMessage().contains(why)) << status->currentMessage().toStdString();
    for (const char* name : {"actDatabaseBackup", "actDatabaseRestore"}) {
        SCOPED_TRACE(name);
        QAction* action = Action(name);
        EXPECT_FALSE(action->isEnabled());
        const QPoint at = menu->actionGeometry(action).center();
        QHelpEvent tip(QEvent::ToolTip, at, menu->mapToGlobal(at));
        QApplication::sendEvent(menu, &tip);
        EXPECT_TRUE(QTest::qWaitFor([&] { return QToolTip::text().contains(why); }, 2000))
            << QToolTip::text().toStdString();
    }
    menu->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return status->currentMessage().isEmpty(); }, 2000));
}

TEST_F(SharedProfiles, AnotherStationsProfilesComeInBeforeTheNextCommandAndKeepActivation) {
    ASSERT_EQ(Captions(), (QStringList{QStringLiteral("Пустой"), QStringLiteral("Транспортный")}));
    AnswerPassword(QStringLiteral("abcdef"));
    Command("actProfActivate");
    ASSERT_TRUE(ProfileStatus().contains(QStringLiteral("(АКТИВЕН)")));

    const std::int32_t made =
        other->Profiles().AddProfile(QStringLiteral("Склад Б"), 5, QStringLiteral("secret"), 0xA1,
                                     0xB1, 2, 1, 0xA1A2A3A4A5A6, 0, 0);
    ASSERT_GT(made, 0);
    HarmlessCommand();
    EXPECT_TRUE(Captions().contains(QStringLiteral("Склад Б")));
    // The profiles still there keep their activation: no password is asked again.
    EXPECT_TRUE(ProfileStatus().contains(QStringLiteral("Транспортный  (АКТИВЕН)")))
        << ProfileStatus().toStdString();
    EXPECT_TRUE(messages.boxes.isEmpty());
}

TEST_F(SharedProfiles, ACommandOnAProfileAnotherStationDeletedIsRefused) {
    const std::int32_t made =
        other->Profiles().AddProfile(QStringLiteral("Склад Б"), 5, QStringLiteral("secret"), 0xA1,
                                     0xB1, 2, 1, 0xA1A2A3A4A5A6, 0, 0);
    ASSERT_GT(made, 0);
    HarmlessCommand();
    SelectProfile(QStringLiteral("Склад Б"));
    ASSERT_TRUE(ProfileStatus().contains(QStringLiteral("Склад Б")));

    ASSERT_TRUE(other->Profiles().DeleteProfile(made));
    // The password dialog never comes: the command stops at the usual box.
    Command("actProfActivate");
    ASSERT_FALSE(messages.boxes.isEmpty());
    EXPECT_EQ(messages.boxes.last().text, QStringLiteral("Не активирован профиль безопасности."));
    EXPECT_FALSE(Captions().contains(QStringLiteral("Склад Б")));
    EXPECT_TRUE(ProfileStatus().contains(QStringLiteral("Транспортный")))
        << ProfileStatus().toStdString();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
}  // namespace vantel
