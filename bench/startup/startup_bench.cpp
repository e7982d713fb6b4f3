// Process start to a populated main window with 1,000 profiles, without the start-up pauses.
#include "app/vantel_program.h"
#include "store/profile_database.h"

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

// Answers Ok at once instead of opening a dialog, since a modal box would leave the child waiting
// for a click until the parent gives up. The text goes to stderr, which the parent forwards, so
// stdout carries nothing but the READY line.
struct Silent : vantel::MessageService {
    QMessageBox::StandardButton Show(const Box& box) override {
        std::fprintf(stderr, "box: %s\n", qPrintable(box.text));
        return QMessageBox::Ok;
    }
};

// Parent and child both take their settings from here, so the child opens the register with the
// same scramble key the parent filled it with.
vantel::DeploymentSettings Settings() {
    vantel::DeploymentSettings s;
    s.store.keyDataScrambleKey = "BenchBenchBenchBench";
    s.store.defaultProfilePassword = "bench";
    s.reader.backend = "none";
    return s;
}

int Child(int argc, char** argv) {
    QApplication app(argc, argv);
    Silent messages;
    vantel::TVantelProgram program(
        Settings(), messages,
        {vantel::InstallationFiles::Beside(QString::fromLocal8Bit(argv[2])),
         QString(),
         {0, 0},
         false,
         {},
         nullptr,
         true});
    program.MainWindow().show();
    // Lets the events queued by show() run before the window is painted into a pixmap below.
    QApplication::processEvents();
    program.MainWindow().grab();  // a first paint of the populated window
    std::printf("READY %d\n", program.MainWindow().ProfileList.Count());
    // Output to a pipe is buffered, and the parent stops its clock at the first bytes it receives.
    // Without the flush the sample would also include tearing down the window.
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The bench starts its own executable again with --child and the directory, which makes
    // exactly three arguments; any other command line runs the parent.
    if (argc == 3 && qstrcmp(argv[1], "--child") == 0) {
        return Child(argc, argv);
    }
    QTemporaryDir dir;
    {
        // The inner scope closes the register before the first child opens the same file.
        vantel::TProfileDatabase db(Settings().store);
        db.OpenProfileDatabase(dir.filePath("Vantel3.db3"));
        // The 1,000 in the report counts two profiles besides these 998. The second argument runs
        // from 1 to 15 and wraps: i = 14 gives 15, i = 15 gives 1.
        for (int i = 0; i < 998; ++i) {
            if (db.Profiles().AddProfile(QStringLiteral("Профиль %1").arg(i), 1 + i % 15, "secret",
                                         0x111111111111, 0x222222222222, 2, 1, 0x333333333333, 0,
                                         0) < 0) {
                std::fprintf(stderr, "the register refused a profile\n");
                return 1;
            }
        }
    }
    // The children inherit this environment. An unset or empty platform becomes offscreen, so no
    // display is needed; a platform chosen by the caller stays.
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")
                                   ? QByteArray("offscreen")
                                   : qgetenv("QT_QPA_PLATFORM"));
    std::vector<double> samples;
    for (int run = 0; run < 7; ++run) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const auto start = std::chrono::steady_clock::now();
        child.start(QString::fromLocal8Bit(argv[0]), {QStringLiteral("--child"), dir.path()});
        // False after 30 seconds of silence, and also when the child exits without printing
        // anything.
        if (!child.waitForReadyRead(30000)) {
            std::fprintf(stderr, "the child did not start\n");
            return 1;
        }
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        const QByteArray line = child.readAllStandardOutput().trimmed();
        // The child still has its window to tear down after READY; waiting keeps that work out of
        // the next run's sample.
        child.waitForFinished();
        if (run == 0) {
            std::printf("child says: %s\n", line.constData());
            continue;  // warm the file cache
        }
        samples.push_back(ms);
    }
    std::sort(samples.begin(), samples.end());
    // Seven runs less the warm-up leave six samples, so index 3 is the upper of the two middle
    // ones.
    const double median = samples[samples.size() / 2];
    std::printf(
        "start-up to populated main window, 1000 profiles: median %.1f ms "
        "(target < 150 ms, pauses excluded) %s\n",
        median, median < 150 ? "OK" : "MISSED");
    return 0;
}
