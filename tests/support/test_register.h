#pragma once

#include "store/pg_connection.h"
#include "store/profile_database.h"
#include "store/store_error.h"
#include "tests/support/store_settings.h"

#include <unistd.h>
#include <QTemporaryDir>
#include <atomic>
#include <memory>

namespace vantel::testing {

// The superuser connection to the tests' private PostgreSQL cluster; empty without one.
inline QString TestClusterConnection() {
    return QString::fromLocal8Bit(qgetenv("VANTEL_TEST_POSTGRES"));
}

// The stations' own logins on the private cluster, as its set-up made them (0 to 4); a test's
// store logs in as the first.
inline QString StationLogin(int index = 0) {
    return QStringLiteral("vantel_station_%1").arg(index);
}

// A register for one test: a file in a fresh folder, or on the private cluster a fresh
// database copied from the set-up template, dropped at the end.
class TestRegister {
public:
    explicit TestRegister(StoreBackend backend) : backend_(backend) {
        if (backend_ != StoreBackend::PostgreSql || TestClusterConnection().isEmpty()) {
            return;
        }
        static std::atomic<int> made{0};
        name_ = QStringLiteral("vantel_test_%1_%2").arg(getpid()).arg(++made);
        Admin().Execute(
            QStringLiteral("CREATE DATABASE %1 TEMPLATE vantel_template").arg(name_).toUtf8());
    }
    ~TestRegister() {
        if (name_.isEmpty()) {
            return;
        }
        try {
            Admin().Execute(
                QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name_).toUtf8());
        } catch (const StoreError&) {
        }
    }
    TestRegister(const TestRegister&) = delete;
    TestRegister& operator=(const TestRegister&) = delete;

    // Whether the test can run: PostgreSQL needs the private cluster.
    bool Available() const { return backend_ == StoreBackend::Sqlite || !name_.isEmpty(); }
    StoreBackend Backend() const { return backend_; }
    // The file of an SQLite register (a PostgreSQL register ignores it).
    QString Path() const { return dir_.filePath(QStringLiteral("Vantel3.db3")); }
    // The connection as a station's settings give it: a station's login, as the program runs.
    QString Connection(int station = 0) const {
        return TestClusterConnection() +
               QStringLiteral(" dbname=%1 user=%2").arg(name_, StationLogin(station));
    }
    // A superuser connection to the test's own database (PostgreSQL only).
    std::unique_ptr<PgConnection> Owner() const {
        return std::make_unique<PgConnection>(TestClusterConnection() +
                                              QStringLiteral(" dbname=%1").arg(name_));
    }
    StoreSettings Settings(int station = 0) const {
        StoreSettings s = TestStoreSettings();
        s.backend = backend_;
        if (backend_ == StoreBackend::PostgreSql) {
            s.connection = Connection(station);
        }
        return s;
    }

private:
    static PgConnection Admin() { return PgConnection(TestClusterConnection()); }

    StoreBackend backend_;
    QTemporaryDir dir_;
    QString name_;
};

}  // namespace vantel::testing
