#pragma once

#include "store/pg_connection.h"
#include "store/profile_database.h"
#include "store/store_error.h"
#include "tests/support/store_fixture.h"
#include "tests/support/store_settings.h"
#include "tests/support/test_register.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <QTemporaryDir>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>

namespace vantel {

// So that gtest names the back end a test ran on.
inline void PrintTo(StoreBackend backend, std::ostream* os) {
    *os << (backend == StoreBackend::Sqlite ? "Sqlite" : "PostgreSql");
}

}  // namespace vantel

namespace vantel::testing {

inline std::string BackendName(const ::testing::TestParamInfo<StoreBackend>& info) {
    return info.param == StoreBackend::Sqlite ? "Sqlite" : "PostgreSql";
}

// A store test that runs on each back end: an SQLite file, and the private PostgreSQL cluster
// when the test run has one (without it, skipped).
class RegisterFixture : public ::testing::TestWithParam<StoreBackend> {
protected:
    void SetUp() override {
        if (!reg.Available()) {
            GTEST_SKIP() << "no private PostgreSQL cluster (VANTEL_TEST_POSTGRES)";
        }
    }
    QString Path() const { return reg.Path(); }
    void Open() { db.OpenProfileDatabase(Path()); }
    void Exec(const char* sql) { db.connection().Execute(sql); }
    // The register with its owner's rights, for set-ups the operator role may not write (the
    // schema, the profiles' rows as another tool left them); on SQLite the store's connection.
    StoreConnection& AsOwner() {
        if (OnSqlite()) {
            return db.connection();
        }
        if (!owner_) {
            owner_ = reg.Owner();
        }
        return *owner_;
    }
    std::int64_t Scalar(const char* sql) { return testing::Scalar(db.connection(), sql); }
    // Cards without a number or with one beyond 32 bits, as a file or a register made before
    // the server checked them may hold: a shared register's checks are dropped by its owner.
    void AllowOddCardNumbers() {
        if (!OnSqlite()) {
            AsOwner().Execute("ALTER TABLE Cards DROP CONSTRAINT CardsCardNumRange");
            AsOwner().Execute("DROP TRIGGER CardOfStation ON Cards");
        }
    }
    // Another station (or program) on the same register.
    std::unique_ptr<TProfileDatabase> Another() {
        auto other = std::make_unique<TProfileDatabase>(reg.Settings());
        other->OpenProfileDatabase(Path());
        return other;
    }
    bool OnSqlite() const { return GetParam() == StoreBackend::Sqlite; }

    TestRegister reg{GetParam()};
    TProfileDatabase db{reg.Settings()};

private:
    std::unique_ptr<PgConnection> owner_;
};

// Makes the register refuse one kind of write for real, so a test can fail one step: "INSERT",
// "UPDATE" or "DELETE" on a table, or "COMMIT" of any write. SQLite's authorizer refuses the
// statement; on PostgreSQL a trigger raises, at once or, for COMMIT, at the commit.
class WriteRefusal {
public:
    WriteRefusal(const TestRegister& reg, TProfileDatabase& db, const char* verb,
                 const char* table = nullptr) {
        if (reg.Backend() == StoreBackend::Sqlite) {
            const QByteArray v(verb);
            const int action = v == "INSERT"   ? SQLITE_INSERT
                               : v == "UPDATE" ? SQLITE_UPDATE
                               : v == "DELETE" ? SQLITE_DELETE
                                               : SQLITE_TRANSACTION;
            sqlite_ = std::make_unique<StatementRefusal>(db, action, table ? table : verb);
            return;
        }
        owner_ = reg.Owner();
        owner_->Execute(
            "CREATE OR REPLACE FUNCTION vantel_refuse() RETURNS trigger LANGUAGE plpgsql AS "
            "$$BEGIN RAISE EXCEPTION 'refused by the test'; END$$");
        if (QByteArray(verb) == "COMMIT") {
            for (const char* t : {"Cards", "CardClaims", "CardJournal", "Profiles"}) {
                Create(QStringLiteral("CREATE CONSTRAINT TRIGGER vantel_refuse AFTER INSERT OR "
                                      "UPDATE OR DELETE ON %1 DEFERRABLE INITIALLY DEFERRED FOR "
                                      "EACH ROW EXECUTE FUNCTION vantel_refuse()"),
                       t);
            }
        } else {
            Create(QStringLiteral("CREATE TRIGGER vantel_refuse BEFORE %1 ON %2 FOR EACH STATEMENT "
                                  "EXECUTE FUNCTION vantel_refuse()")
                       .arg(QString::fromUtf8(verb)),
                   table);
        }
    }
    ~WriteRefusal() {
        for (const QString& table : tables_) {
            try {
                owner_->Execute(QStringLiteral("DROP TRIGGER vantel_refuse ON %1")
                                    .arg(table)
                                    .toUtf8()
                                    .constData());
            } catch (const StoreError&) {
            }
        }
    }
    WriteRefusal(const WriteRefusal&) = delete;
    WriteRefusal& operator=(const WriteRefusal&) = delete;

private:
    void Create(const QString& sql, const char* table) {
        owner_->Execute(sql.arg(QString::fromUtf8(table)).toUtf8().constData());
        tables_.append(QString::fromUtf8(table));
    }

    std::unique_ptr<StatementRefusal> sqlite_;
    std::unique_ptr<PgConnection> owner_;
    QStringList tables_;
};

#define VANTEL_ON_BOTH_BACKENDS(Fixture)                                                        \
    INSTANTIATE_TEST_SUITE_P(Backends, Fixture,                                                 \
                             ::testing::Values(StoreBackend::Sqlite, StoreBackend::PostgreSql), \
                             ::vantel::testing::BackendName)

}  // namespace vantel::testing
