// A register file of 100,000 cards copied into an empty PostgreSQL register and checked. Run with
// a superuser connection to a cluster that holds vantel_template
// (scripts/postgres-test-cluster.sh):
//   register_copy_bench "host=/tmp/pg dbname=postgres user=vantel_test"
#include "bench/milliseconds.h"
#include "bench/store/card_register.h"
#include "store/pg_connection.h"
#include "store/profile_database.h"
#include "store/register_copy.h"
#include "store/store_error.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

// A fresh register made from the set-up template, dropped at the end.
class BenchRegister {
public:
    // The temporary connection closes with the statement. PostgreSQL refuses to create the
    // database if the name is already taken, or if another session is connected to the template.
    explicit BenchRegister(QString admin) : admin_(std::move(admin)) {
        vantel::PgConnection(admin_).Execute(
            "CREATE DATABASE vantel_copy_bench TEMPLATE vantel_template");
    }
    // FORCE ends sessions still connected to the database, which would otherwise block the drop. A
    // StoreError is swallowed here because an exception leaving a destructor terminates the
    // program.
    ~BenchRegister() {
        try {
            vantel::PgConnection(admin_).Execute(
                "DROP DATABASE IF EXISTS vantel_copy_bench WITH (FORCE)");
        } catch (const vantel::StoreError&) {
        }
    }
    // A copy would drop the same database a second time, possibly while it is still in use.
    BenchRegister(const BenchRegister&) = delete;
    BenchRegister& operator=(const BenchRegister&) = delete;
    // libpq takes the last value of a repeated keyword, so this dbname overrides the one in the
    // admin string. That works for the keyword=value form, not for a connection URI.
    QString Connection() const { return admin_ + QStringLiteral(" dbname=vantel_copy_bench"); }

private:
    QString admin_;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: register_copy_bench ADMIN-CONNECTION\n");
        return 2;
    }
    constexpr int kCards = 100'000;
    constexpr double kTargetMs = 10'000;
    QTemporaryDir dir;
    vantel::StoreSettings settings;
    settings.keyDataScrambleKey = "BenchBenchBenchBench";
    settings.defaultProfilePassword = "bench";
    {
        // The scope closes the register file before CopyRegister is given its path.
        vantel::TProfileDatabase db(settings);
        db.OpenProfileDatabase(dir.filePath("Vantel3.db3"));
        vantel::bench::FillCards(db, kCards);
    }
    try {
        // Declared before the connection into it, so that on leaving the block, normally or by an
        // exception, the connection closes first and the database is dropped after it.
        const BenchRegister target(QString::fromLocal8Bit(argv[1]));
        vantel::PgConnection into(target.Connection());
        // Creating the database and connecting to it are already done, so the time covers the copy
        // and its checks alone.
        const auto start = Clock::now();
        vantel::CopyRegister(dir.filePath("Vantel3.db3"), into, settings.keyDataScrambleKey);
        const double ms = vantel::bench::Ms(Clock::now() - start);
        std::printf("register of %d cards copied and checked: %.0f ms (target < %.0f ms) %s\n",
                    kCards, ms, kTargetMs, ms < kTargetMs ? "OK" : "MISSED");
    } catch (const vantel::StoreError& e) {
        // A store failure exits with 1 and a missing argument with 2; a missed target still exits
        // with 0 and shows only in the printed line.
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
