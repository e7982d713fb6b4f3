// Cards page with a big register: fill, attach and first paint, the rest of the list read while
// the window is idle, scrolling to the end, the memory the page adds; then searches by number,
// serial, caption and days, and the export of every card. Without arguments it measures 1,000,000
// and 100,000 cards, each in a process of its own, because peak memory is per process; with a
// private PostgreSQL cluster named by VANTEL_TEST_POSTGRES (scripts/postgres-test-cluster.sh) the
// million again on a shared register there. A shared register's work is partly the server's: its
// targets hold wall time.
//
//     list_views_bench [rows [postgresql]]

#include "app/cards_export.h"
#include "app/list_models.h"
#include "bench/counting_messages.h"
#include "store/card_search.h"
#include "store/date_text.h"
#include "store/profile_database.h"
#include "tests/support/store_settings.h"
#include "tests/support/test_register.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace vantel::bench {
namespace {

struct Targets {
    double fillSeconds;
    double scrollMs;
    double addedMb;
    double exactSearchMs;  // by number or serial
    double broadSearchMs;  // by caption or days: may be slower, must not freeze the window
    double exportSeconds;
};

Targets TargetsFor(long rows) {
    if (rows >= 1'000'000) {
        return {0.25, 20.0, 80.0, 50.0, 500.0, 5.0};
    }
    return {0.05, 20.0, 20.0, 50.0, 100.0, 0.5};
}

// CPU time of this process. The machines are shared: with other work on them the wall time
// grows with the load, while the CPU time stays the work the page itself does. Both are printed;
// the target holds the CPU time, which on an idle machine is the wall time.
double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// A figure of /proc/self/status in MB.
double StatusMb(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0) {
            return std::stod(line.substr(std::string(key).size())) / 1024.0;
        }
    }
    return -1;
}

// Starts the peak over from the present resident set, so building the database does not count.
void ResetPeakResident() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Date texts as a Russian installation writes them.
RegionalSettings RussianSettings() {
    RegionalSettings regional;
    regional.decimalSeparator = QLatin1Char(',');
    return regional;
}

// The insert of `rows` cards in one statement, so that a server is not asked once per card.
QByteArray InsertOfRows(long rows) {
    QByteArray sql = "INSERT INTO Cards(PROF_ID, CARD_DATE, SERIAL, CARD_NUM, MASTER) VALUES ";
    for (long r = 0; r < rows; ++r) {
        const long p = r * 5;
        sql += QStringLiteral("%1(?%2, ?%3, ?%4, ?%5, ?%6)")
                   .arg(r == 0 ? QString() : QStringLiteral(", "))
                   .arg(p + 1)
                   .arg(p + 2)
                   .arg(p + 3)
                   .arg(p + 4)
                   .arg(p + 5)
                   .toLatin1();
    }
    return sql;
}

// One transaction of bound inserts, as a register filled over years would look.
void CreateRegister(const StoreSettings& settings, const QString& path, long rows) {
    TProfileDatabase db(settings);
    db.OpenProfileDatabase(path);
    db.WithConnection([&](StoreConnection& connection) {
        StoreTransaction transaction(connection);
        constexpr long kBatch = 1000;
        const QChar separator = RussianSettings().decimalSeparator;
        const double start = NowDayCount() - 3 * 365;
        for (long first = 0; first < rows; first += kBatch) {
            const long n = std::min(kBatch, rows - first);
            const QByteArray sql = InsertOfRows(n);
            StoreStatement insert(connection, sql.constData());
            for (long r = 0; r < n; ++r) {
                const long i = first + r;
                const int p = static_cast<int>(r * 5);
                const double date = start + static_cast<double>(i) * (3 * 365.0 / rows);
                insert.Bind(p + 1, std::int64_t{1 + i % 2})
                    .Bind(p + 2, FormatDateText(date, separator))
                    .Bind(p + 3, std::int64_t{0x04000000000000} + i * 7919)
                    .Bind(p + 4, std::int64_t{4096} + i)
                    .Bind(p + 5, std::int64_t{i % 50 == 0});
            }
            insert.Execute();
        }
        transaction.Commit();
    });
}

struct Search {
    const char* what;
    CardSearch search;
    bool exact;
};

struct Figures {
    double fillSeconds = 0;
    double fillCpuSeconds = 0;
    double listedSeconds = 0;  // until the whole list is read
    double longestPartMs = 0;  // the longest the window waits for a part of it
    double scrollMs = 0;
    double addedMb = 0;
    int rowsShown = 0;
    std::vector<std::pair<Search, double>> searchMs;
    std::vector<int> found;
    double exportSeconds = 0;
    double exportCpuSeconds = 0;
};

// Searches as an operator types them, for cards in the middle of the register.
std::vector<Search> SearchesFor(long rows) {
    const long middle = rows / 2;
    const QDate day = DayCountToDateTime(NowDayCount() - 365).date();
    return {
        {"number, hex", {QStringLiteral("0x%1").arg(4096 + middle, 0, 16), {}, {}}, true},
        {"number, decimal", {QString::number(4096 + middle), {}, {}}, true},
        {"serial, hex", {QString::number(0x04000000000000 + middle * 7919, 16), {}, {}}, true},
        {"serial, decimal", {QString::number(0x04000000000000 + middle * 7919), {}, {}}, true},
        {"caption part (half the cards)", {QStringLiteral("трансп"), {}, {}}, false},
        {"one month of days", {QString(), day, day.addDays(30)}, false},
    };
}

Figures Measure(const StoreSettings& settings, const QString& path) {
    CountingMessages messages;
    TProfileDatabase db(settings);
    db.SetRegionalSettings(RussianSettings());
    db.OpenProfileDatabase(path);

    // The main window is up with its (empty) cards page when the operator opens it.
    QTableView view;
    view.resize(682, 380);
    view.show();
    QCoreApplication::processEvents();
    ResetPeakResident();

    const double residentBefore = StatusMb("VmRSS:");

    Figures f;
    QElapsedTimer timer;
    double cpu = CpuSeconds();
    timer.start();
    FillCardsPage(&view, db, messages);
    const QPixmap first = view.grab();
    f.fillSeconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    f.fillCpuSeconds = CpuSeconds() - cpu;

    auto* model = qobject_cast<TCardsModel*>(view.model());
    while (model->StillListing()) {
        QElapsedTimer part;
        part.start();
        QCoreApplication::processEvents();
        f.longestPartMs = std::max(f.longestPartMs, static_cast<double>(part.nsecsElapsed()) / 1e6);
    }
    f.listedSeconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;

    timer.restart();
    view.scrollToBottom();
    const QPixmap last = view.grab();
    f.scrollMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;

    f.addedMb = StatusMb("VmHWM:") - residentBefore;
    f.rowsShown = view.model()->rowCount();
    if (first.isNull() || last.isNull() || messages.count != 0) {
        std::fprintf(stderr, "the view did not paint cleanly\n");
    }

    // A search is done when its first screen is painted.
    for (const Search& s : SearchesFor(f.rowsShown)) {
        timer.restart();
        model->ShowFound(FindCards(db, s.search));
        const QPixmap found = view.grab();
        f.searchMs.emplace_back(s, static_cast<double>(timer.nsecsElapsed()) / 1e6);
        f.found.push_back(model->rowCount());
    }
    model->ShowAll();

    QTemporaryDir dir;
    cpu = CpuSeconds();
    timer.restart();
    const ExportOutcome outcome = ExportCards(*model, db, dir.filePath(QStringLiteral("cards.csv")),
                                              [](int) { return true; });
    f.exportSeconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    f.exportCpuSeconds = CpuSeconds() - cpu;
    if (outcome.end != ExportEnd::Written) {
        std::fprintf(stderr, "the export failed: %s\n", qPrintable(outcome.failure));
        f.exportCpuSeconds = 1e9;
    }
    return f;
}

int RunOne(long rows, StoreBackend backend) {
    const testing::TestRegister reg(backend);
    if (!reg.Available()) {
        std::printf("no private PostgreSQL cluster (VANTEL_TEST_POSTGRES): skipped\n");
        return 0;
    }
    const QString path = reg.Path();
    QElapsedTimer build;
    build.start();
    CreateRegister(reg.Settings(), path, rows);
    if (backend == StoreBackend::PostgreSql) {
        // A register that has lived a while is vacuumed and analysed by autovacuum; a table
        // filled a moment ago is neither, and its index-only scans would still visit every row.
        // The test cluster commits without waiting for the log, and a vacuum marks no page
        // visible to all before the commit of its rows is written: the checkpoint writes it.
        const auto owner = reg.Owner();
        owner->Execute("CHECKPOINT");
        owner->Execute("VACUUM ANALYZE Cards");
    }
    std::printf("register of %ld cards built in %.1f s\n", rows,
                static_cast<double>(build.elapsed()) / 1000.0);

    Figures f = Measure(reg.Settings(), path);
    if (backend == StoreBackend::PostgreSql) {
        // The server's share of the work is not this process's CPU time.
        f.fillCpuSeconds = f.fillSeconds;
        f.exportCpuSeconds = f.exportSeconds;
    }
    const Targets t = TargetsFor(rows);
    bool ok = f.fillCpuSeconds <= t.fillSeconds && f.scrollMs <= t.scrollMs &&
              f.addedMb <= t.addedMb && f.rowsShown == rows &&
              f.exportCpuSeconds <= t.exportSeconds;
    std::printf("cards page, %ld rows (%d shown)%s:\n", rows, f.rowsShown,
                backend == StoreBackend::PostgreSql ? " on PostgreSQL" : "");
    std::printf("  fill + attach + first paint  %8.3f s   (target %.2f s; wall %.3f s)\n",
                f.fillCpuSeconds, t.fillSeconds, f.fillSeconds);
    std::printf("  whole list read while idle   %8.3f s   (longest wait of the window %.1f ms)\n",
                f.listedSeconds, f.longestPartMs);
    std::printf("  scroll to end + paint        %8.2f ms  (target %.0f ms)\n", f.scrollMs,
                t.scrollMs);
    std::printf("  memory added (peak)          %8.1f MB  (target %.0f MB)\n", f.addedMb,
                t.addedMb);
    for (std::size_t i = 0; i < f.searchMs.size(); ++i) {
        const auto& [search, ms] = f.searchMs[i];
        const double target = search.exact ? t.exactSearchMs : t.broadSearchMs;
        ok = ok && ms <= target && f.found[i] > 0;
        std::printf("  search by %-29s %8.2f ms  (target %.0f ms), %d found\n", search.what, ms,
                    target, f.found[i]);
    }
    std::printf("  export of every card         %8.2f s   (target %.1f s; wall %.2f s)\n",
                f.exportCpuSeconds, t.exportSeconds, f.exportSeconds);
    std::printf("  %s\n", ok ? "within targets" : "TARGET MISSED");
    return ok ? 0 : 1;
}

}  // namespace
}  // namespace vantel::bench

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    if (argc > 1) {
        const long rows = std::strtol(argv[1], nullptr, 10);
        const bool shared = argc > 2 && qstrcmp(argv[2], "postgresql") == 0;
        if (rows <= 0 || (argc > 2 && !shared)) {
            std::fprintf(stderr, "usage: %s [rows [postgresql]]\n", argv[0]);
            return 2;
        }
        QApplication app(argc, argv);
        return vantel::bench::RunOne(
            rows, shared ? vantel::StoreBackend::PostgreSql : vantel::StoreBackend::Sqlite);
    }
    // Each size in a fresh process: peak memory is per process.
    int failures = 0;
    for (const QStringList& run :
         {QStringList{QStringLiteral("1000000")}, QStringList{QStringLiteral("100000")},
          QStringList{QStringLiteral("1000000"), QStringLiteral("postgresql")}}) {
        std::fflush(stdout);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QString::fromLocal8Bit(argv[0]), run);
        child.waitForFinished(-1);
        failures += child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0;
    }
    return failures == 0 ? 0 : 1;
}
