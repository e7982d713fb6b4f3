#pragma once

#include "store/profile_database.h"
#include "store/store_notifier.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <QStringList>
#include <QTemporaryDir>

namespace vantel::testing {

class RecordingNotifier : public StoreNotifier {
public:
    void ShowPlainMessage(const QString& text) override { messages.append(text); }
    QStringList messages;
};

inline StoreSettings TestStoreSettings() {
    StoreSettings s;
    s.keyDataScrambleKey = "AbCdEfGhIjKlMnOpQrSt";
    s.defaultProfilePassword = "abcdef";
    s.transportProfileKeyA = 0xA1A2A3A4A5A6;
    s.transportProfileKeyB = 0xB1B2B3B4B5B6;
    return s;
}

// A database file in a fresh temporary folder.
class StoreFixture : public ::testing::Test {
protected:
    QString Path() const { return dir.filePath("Vantel3.db3"); }
    void Open() { db.OpenProfileDatabase(Path()); }
    void Exec(const char* sql) { db.connection().Execute(sql); }
    std::int64_t Scalar(const char* sql) {
        SqliteStatement q(db.connection(), sql);
        return q.Step() ? q.Int(0) : -1;
    }

    QTemporaryDir dir;
    RecordingNotifier notifier;
    TProfileDatabase db{TestStoreSettings(), notifier};
};

// Makes SQLite refuse statements whose text or transaction verb contains a word, so a test can
// fail one step of a write for real.
class StatementRefusal {
public:
    StatementRefusal(TProfileDatabase& db, int action, const char* word)
        : db_(db.connection().Handle()), action_(action), word_(word) {
        sqlite3_set_authorizer(db_, &StatementRefusal::Check, this);
    }
    ~StatementRefusal() { sqlite3_set_authorizer(db_, nullptr, nullptr); }

private:
    static int Check(void* self, int action, const char* a, const char*, const char*, const char*) {
        auto* r = static_cast<StatementRefusal*>(self);
        return action == r->action_ && (!r->word_ || (a && qstrcmp(a, r->word_) == 0)) ? SQLITE_DENY
                                                                                       : SQLITE_OK;
    }
    sqlite3* db_;
    int action_;
    const char* word_;
};

// Makes SQLite refuse only the n-th statement (counting from 1) that matches an action and
// word, so a test can fail one write in the middle of a run.
class NthStatementRefusal {
public:
    NthStatementRefusal(TProfileDatabase& db, int action, const char* word, int nth)
        : db_(db.connection().Handle()), action_(action), word_(word), nth_(nth) {
        sqlite3_set_authorizer(db_, &NthStatementRefusal::Check, this);
    }
    ~NthStatementRefusal() { sqlite3_set_authorizer(db_, nullptr, nullptr); }

private:
    static int Check(void* self, int action, const char* a, const char*, const char*, const char*) {
        auto* r = static_cast<NthStatementRefusal*>(self);
        if (action != r->action_ || (r->word_ && (!a || qstrcmp(a, r->word_) != 0))) {
            return SQLITE_OK;
        }
        return ++r->seen_ == r->nth_ ? SQLITE_DENY : SQLITE_OK;
    }
    sqlite3* db_;
    int action_;
    const char* word_;
    int nth_;
    int seen_ = 0;
};

}  // namespace vantel::testing
