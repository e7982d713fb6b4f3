// Two stations on one shared register: what one does to the profiles, the other sees before its
// next command.

#include "tests/support/program_fixture.h"
#include "tests/support/register_fixture.h"

#include <QComboBox>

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
