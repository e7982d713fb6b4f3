// Another program that holds the database file for a moment (a backup tool, the sqlite3
// shell): the store waits for it briefly, and past that tells the operator in plain words.

#include "store/profile_database.h"
#include "store/sqlite_connection.h"
#include "store/store_error.h"
#include "tests/support/register_fixture.h"
#include "tests/support/store_fixture.h"

#include <sqlite3.h>
#include <QElapsedTimer>
#include <QFile>
#include <chrono>
#include <optional>
#include <thread>

namespace vantel {
namespace {

using namespace std::chrono_literals;
using testing::RegisterFixture;
using testing::StoreFixture;

// A second connection to the file that takes a lock at once and lets it go after `hold`,
// from a thread of its own, or when it goes.
class OtherProgram {
public:
    OtherProgram(const QString& path, const char* begin,
                 std::optional<std::chrono::milliseconds> hold = std::nullopt) {
        EXPECT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db_), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db_, begin, nullptr, nullptr, nullptr), SQLITE_OK) << begin;
        if (hold) {
            releaser_ = std::thread([this, hold] {
                std::this_thread::sleep_for(*hold);
                Release();
            });
        }
    }
    ~OtherProgram() {
        if (releaser_.joinable()) {
            releaser_.join();
        } else {
            Release();
        }
        sqlite3_close(db_);
    }
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;

private:
    void Release() { sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr); }

    sqlite3* db_ = nullptr;
    std::thread releaser_;
};

class BusyFile : public StoreFixture {
protected:
    void SetUp() override { Open(); }
};

// A lock shorter than the store's wait costs the operator nothing: reads wait for a writer's
// commit, and writes wait for another writer, also a write that reads first.
TEST_F(BusyFile, ShortLocksAreWaitedFor) {
    static_assert(kSqliteBusyTimeoutMs > 500);
    struct Case {
        const char* lock;
        const char* operation;
    };
    for (const Case c : {Case{"BEGIN EXCLUSIVE", "load"}, Case{"BEGIN EXCLUSIVE", "card"},
                         Case{"BEGIN IMMEDIATE", "card"}, Case{"BEGIN IMMEDIATE", "profile"}}) {
        SCOPED_TRACE(std::string(c.lock) + " / " + c.operation);
        const OtherProgram other(Path(), c.lock, 300ms);
        const std::string operation = c.operation;
        if (operation == "load") {
            TSecProfileList list;
            EXPECT_TRUE(db.Profiles().LoadProfiles(list));
            EXPECT_EQ(list.Count(), 2);
        } else if (operation == "card") {
            EXPECT_EQ(db.Cards().InsertCard(2, 0, 100, db.Cards().NextCardNumber()), 0);
        } else {
            // Reads the largest id, then inserts: a reader that must become a writer.
            EXPECT_GT(db.Profiles().AddProfile(QStringLiteral("Дверь"), 1, QStringLiteral("pw"), 1,
                                               2, 2, 1, 0xFFFFFFFFFFFF, 0, 0),
                      0);
        }
    }
    EXPECT_EQ(Scalar("SELECT count(*) FROM Cards"), 2);
    EXPECT_EQ(Scalar("SELECT count(*) FROM Profiles"), 3);
}

// Past the wait the failure says what to do, without the statement; the statement and
// SQLite's own words stay in the detail.
TEST_F(BusyFile, LongLockFailsAsBusyAfterTheWait) {
    const OtherProgram other(Path(), "BEGIN EXCLUSIVE");
    QElapsedTimer waited;
    waited.start();
    TSecProfileList list;
    try {
        db.Profiles().LoadProfiles(list);
        FAIL() << "expected a failure";
    } catch (const StoreError& e) {
        EXPECT_GE(waited.elapsed(), kSqliteBusyTimeoutMs - 100);
        EXPECT_TRUE(e.Busy());
        EXPECT_EQ(e.OperatorText(),
                  QStringLiteral("База данных занята другой программой; повторите попытку."));
        EXPECT_TRUE(e.Detail().contains(QStringLiteral("SELECT * FROM Profiles"))) << e.what();
        EXPECT_TRUE(e.Detail().contains(QStringLiteral("database is locked"))) << e.what();
    }
}

// Opening while another program writes needs no wait: the file's tables and indexes are there.
TEST_F(BusyFile, OpeningBesideAWriterDoesNotWait) {
    const OtherProgram other(Path(), "BEGIN IMMEDIATE");
    QElapsedTimer opening;
    opening.start();
    TProfileDatabase second(testing::TestStoreSettings());
    second.OpenProfileDatabase(Path());
    TSecProfileList list;
    EXPECT_TRUE(second.Profiles().LoadProfiles(list));
    EXPECT_LT(opening.elapsed(), kSqliteBusyTimeoutMs);
}

class FailureTexts : public RegisterFixture {
protected:
    void SetUp() override {
        RegisterFixture::SetUp();
        if (!IsSkipped()) {
            Open();
        }
    }
};

// Any other failed statement shows the back end's words, never the statement.
TEST_P(FailureTexts, OperatorTextLeavesTheStatementOut) {
    try {
        StoreStatement(db.connection(), "SELECT ID_PROF FROM NoSuchTable").Step();
        FAIL() << "expected a failure";
    } catch (const StoreError& e) {
        EXPECT_FALSE(e.Busy());
        EXPECT_TRUE(e.OperatorText().startsWith(QStringLiteral("Ошибка базы данных: ")))
            << e.OperatorText().toStdString();
        EXPECT_TRUE(e.OperatorText().contains(QStringLiteral("nosuchtable"), Qt::CaseInsensitive))
            << e.OperatorText().toStdString();
        EXPECT_FALSE(e.OperatorText().contains(QStringLiteral("SELECT"))) << e.what();
        EXPECT_TRUE(e.Detail().contains(QStringLiteral("SELECT ID_PROF FROM NoSuchTable")))
            << e.what();
    }
}

VANTEL_ON_BOTH_BACKENDS(FailureTexts);

}  // namespace
}  // namespace vantel
