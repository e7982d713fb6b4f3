// A start while another program holds the database file (a backup tool, the sqlite3 shell).

#include "store/sqlite_connection.h"
#include "tests/support/program_fixture.h"

#include <sqlite3.h>
#include <QFile>

namespace vantel {
namespace {

using testing::ProgramFixture;

class BusyStart : public ProgramFixture {
protected:
    void SetUp() override {
        PrepareDatabase([](TProfileDatabase&) {});
        ASSERT_EQ(sqlite3_open(QFile::encodeName(DbPath()).constData(), &other_), SQLITE_OK);
    }
    void TearDown() override {
        ProgramFixture::TearDown();
        Release();
        sqlite3_close(other_);
    }
    // Nobody reads the file while this lock is held.
    void Hold() {
        ASSERT_EQ(sqlite3_exec(other_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    void Release() { sqlite3_exec(other_, "ROLLBACK", nullptr, nullptr, nullptr); }
    // The start's question about the busy file, with the operator's words only.
    void ExpectRetryQuestion(const MessageService::Box& box) {
        EXPECT_EQ(box.buttons, QMessageBox::Retry | QMessageBox::Cancel);
        EXPECT_EQ(box.icon, QMessageBox::Warning);
        EXPECT_EQ(box.owner, &Main());
        EXPECT_TRUE(box.text.startsWith(
            QStringLiteral("Не удалось открыть базу данных \"%1\".\n").arg(DbPath())))
            << box.text.toStdString();
        EXPECT_TRUE(box.text.contains(
            QStringLiteral("База данных занята другой программой; повторите попытку.")))
            << box.text.toStdString();
        EXPECT_FALSE(box.text.contains(QStringLiteral("SELECT"))) << box.text.toStdString();
        EXPECT_FALSE(box.text.contains(QStringLiteral("SQLite"))) << box.text.toStdString();
    }

    sqlite3* other_ = nullptr;
};

// The operator tries again once the other program is done, and the start goes on as usual.
TEST_F(BusyStart, RetryOpensTheDatabaseOnceItIsFree) {
    Hold();
    messages.answers = {QMessageBox::Retry};
    messages.onShow = [this](const MessageService::Box&) { Release(); };
    Start();
    ASSERT_EQ(messages.boxes.size(), 1) << messages.Texts().join('\n').toStdString();
    ExpectRetryQuestion(messages.boxes[0]);
    EXPECT_TRUE(program->Database().IsOpen());
    EXPECT_EQ(Main().ProfileList.Count(), 2);
    EXPECT_EQ(ProfileStatus(), QStringLiteral("Текущий профиль:  Транспортный  (не активен)"));
}

// Cancel: the program runs without a database and says nothing more.
TEST_F(BusyStart, CancelRunsWithoutTheDatabase) {
    Hold();
    messages.answers = {QMessageBox::Cancel};
    Start();
    ASSERT_EQ(messages.boxes.size(), 1) << messages.Texts().join('\n').toStdString();
    ExpectRetryQuestion(messages.boxes[0]);
    EXPECT_FALSE(program->Database().IsOpen());
    EXPECT_EQ(Main().ProfileList.Count(), 0);
    EXPECT_EQ(Find<QComboBox>("cbProfiles")->count(), 0);
    EXPECT_EQ(Main().CurrentProfile(), nullptr);
}

// A command that meets the busy file past the wait says so in the operator's words.
TEST_F(BusyStart, CommandOnABusyFileShowsTheOperatorText) {
    Start();
    ASSERT_TRUE(messages.boxes.isEmpty()) << messages.Texts().join('\n').toStdString();
    Hold();
    ClickLink("lblGoToProfilesPage");
    ASSERT_EQ(messages.boxes.size(), 1);
    EXPECT_EQ(messages.boxes[0].text,
              QStringLiteral("База данных занята другой программой; повторите попытку."));
    EXPECT_EQ(messages.boxes[0].icon, QMessageBox::Critical);
}

}  // namespace
}  // namespace vantel
