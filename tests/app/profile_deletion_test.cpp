#include "store/profile_database.h"
#include "tests/support/program_fixture.h"
#include "tests/support/store_fixture.h"

#include <sqlite3.h>

namespace vantel {
namespace {

using testing::ProgramFixture;

// A database with one operator profile, "Door" (id 3, password "a:b", stored as "aъb").
class DeletionFixture : public ProgramFixture {
protected:
    void SetUp() override {
        PrepareDatabase([](TProfileDatabase& db) {
            ASSERT_EQ(db.Profiles().AddProfile("Door", 4, "a:b", 1, 2, 2, 1, 0, 0, 0), 3);
            ASSERT_EQ(db.Cards().InsertCard(3, 0, 77, 4096), 0);
        });
        Start();
        SelectProfile("Door");
    }
    void Delete() { ClickLink("lbProfilelDelete"); }
};

TEST_F(DeletionFixture, BuiltInProfilesAreRefusedAtOnce) {
    for (int id : {1, 2}) {
        SelectProfile(id);
        messages.boxes.clear();
        Action("actProfileDelete")->trigger();
        ASSERT_EQ(messages.boxes.size(), 1);
        EXPECT_EQ(messages.boxes[0].text,
                  QStringLiteral("Данный профиль нельзя редактировать или удалять!"));
        EXPECT_EQ(messages.boxes[0].title, QStringLiteral("Недопустимая операция"));
        EXPECT_EQ(messages.boxes[0].owner, nullptr);
    }
    EXPECT_EQ(Scalar("SELECT count(*) FROM Profiles"), 3);
}

TEST_F(DeletionFixture, NoMeansNothingAndWrongPasswordEndsSilently) {
    Delete();  // the recorder answers No
    ASSERT_EQ(messages.boxes.size(), 1);
    EXPECT_EQ(messages.boxes[0].text,
              QStringLiteral("Вы уверены, что хотите удалить профиль \"Door\"?"));
    EXPECT_EQ(messages.boxes[0].title, QStringLiteral("Подтверждение"));
    EXPECT_EQ(messages.boxes[0].icon, QMessageBox::Question);

    messages.answers = {QMessageBox::Yes};
    AnswerPassword(QStringLiteral("a:b"));  // the typed colon does not match the stored form
    Delete();
    EXPECT_EQ(messages.boxes.size(), 2);
    EXPECT_EQ(Scalar("SELECT count(*) FROM Profiles"), 3);
    EXPECT_EQ(Main().CurrentProfile()->Caption, "Door");
}

TEST_F(DeletionFixture, ConfirmedDeletionMakesTransportCurrent) {
    messages.answers = {QMessageBox::Yes};
    AnswerPassword(QStringLiteral("aъb"));
    Delete();
    EXPECT_EQ(Scalar("SELECT count(*) FROM Profiles WHERE ID_PROF = 3"), 0);
    EXPECT_EQ(Scalar("SELECT count(*) FROM Cards WHERE PROF_ID = 3"), 1);  // register stays
    EXPECT_EQ(Main().ProfileList.FindProfileById(3), nullptr);
    EXPECT_EQ(Find<QComboBox>("cbProfiles")->count(), 2);
    EXPECT_EQ(Main().CurrentProfileId, 2);
    EXPECT_EQ(ProfileStatus(), QStringLiteral("Текущий профиль:  Транспортный  (не активен)"));
    EXPECT_EQ(messages.boxes.size(), 1);
}

TEST_F(DeletionFixture, FailedDeletionKeepsEverything) {
    messages.answers = {QMessageBox::Yes};
    AnswerPassword(QStringLiteral("aъb"));
    {
        const testing::StatementRefusal noDeletes(program->Database(), SQLITE_DELETE, nullptr);
        Delete();
    }
    ASSERT_EQ(messages.boxes.size(), 2);
    EXPECT_EQ(messages.boxes[1].text,
              QStringLiteral("Ошибка при попытке удаления профиля из базы данных!"));
    EXPECT_EQ(messages.boxes[1].title, QStringLiteral("ОШИБКА"));
    EXPECT_EQ(Main().CurrentProfile()->Caption, "Door");
    EXPECT_TRUE(Main().CurrentProfile()->Activated);  // activated before the failure, stays so
    EXPECT_EQ(Find<QComboBox>("cbProfiles")->count(), 3);
}

}  // namespace
}  // namespace vantel
