#pragma once

#include "store/profile_database.h"
#include "tests/support/database_reads.h"
#include "tests/support/store_settings.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <QStringList>
#include <QTemporaryDir>

namespace vantel::testing {

// A database file in a fresh temporary folder.
class StoreFixture : public ::testing::Test {
protected:
    QString Path() const { return dir.filePath("Vantel3.db3"); }
    void Open() { db.OpenProfileDatabase(Path()); }
    void Exec(const char* sql) { db.connection().Execute(sql); }
    std::int64_t Scalar(const char* sql) { return testing::Scalar(db.connection(), sql); }

    QTemporaryDir dir;
    TProfileDatabase db{TestStoreSettings()};
};

// Makes SQLite refuse statements of an action whose text or transaction verb is a word (any,
// without one), so a test can fail one step of a write for real; with nth, only the n-th such
// statement (counting from 1), so a test can fail one write in the middle of a run.
class StatementRefusal {
public:
    StatementRefusal(TProfileDatabase& db, int action, const char* word, int nth = 0)
        : db_(SqliteOf(db.connection()).Handle()), action_(action), word_(word), nth_(nth) {
        sqlite3_set_authorizer(db_, &StatementRefusal::Check, this);
    }
    ~StatementRefusal() { sqlite3_set_authorizer(db_, nullptr, nullptr); }
    StatementRefusal(const StatementRefusal&) = delete;
    StatementRefusal& operator=(const StatementRefusal&) = delete;

private:
    static int Check(void* self, int action, const char* a, const char*, const char*, const char*) {
        auto* r = static_cast<StatementRefusal*>(self);
        if (action != r->action_ || (r->word_ && (!a || qstrcmp(a, r->word_) != 0))) {
            return SQLITE_OK;
        }
        return r->nth_ == 0 || ++r->seen_ == r->nth_ ? SQLITE_DENY : SQLITE_OK;
    }
    sqlite3* db_;
    int action_;
    const char* word_;
    int nth_;
    int seen_ = 0;
};

}  // namespace vantel::testing
