// The program answers --help and --version on the terminal, without a display.
#include <gtest/gtest.h>
#include <QProcess>
#include <QProcessEnvironment>

namespace vantel {
namespace {

// status is -1 when the process crashed, because an exit code only has meaning after a normal
// exit. None of the tests expects -1, so a crash fails each status check.
struct ProgramRun {
    int status;
    QString out;
    QString err;
};

// Runs the program once, to its end, and returns what it wrote. A timeout is an EXPECT failure, so
// the caller still gets a result and its own checks add their messages.
ProgramRun Vantel(const QStringList& arguments) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The two display variables go so that the child finds no display to connect to, and
    // QT_QPA_PLATFORM goes so that a platform chosen for the test run cannot stand in for one.
    // Only a copy of the environment is changed.
    for (const char* display : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        environment.remove(QString::fromLatin1(display));
    }
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(VANTEL_EXECUTABLE), arguments);
    EXPECT_TRUE(process.waitForFinished(30000));
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(process.readAllStandardError())};
}

TEST(CommandLine, HelpAndVersionAnswerWithoutADisplayAndBadArgumentsAreErrors) {
    const ProgramRun version = Vantel({QStringLiteral("--version")});
    EXPECT_EQ(version.status, 0) << version.err.toStdString();
    EXPECT_EQ(version.out, QStringLiteral("vantel 1.1.2.3\n"));

    const ProgramRun help = Vantel({QStringLiteral("--help")});
    EXPECT_EQ(help.status, 0) << help.err.toStdString();
    for (const char* shown : {"--help", "--version", "XDG_CONFIG_HOME"}) {
        EXPECT_TRUE(help.out.contains(QLatin1String(shown))) << help.out.toStdString();
    }
    EXPECT_FALSE(help.out.contains(QLatin1String("platform")));  // Qt's own stay out of sight

    // named is the part of the arguments that the error text must repeat.
    struct Bad {
        QStringList arguments;
        const char* named;
    };
    // In the last case --version is valid but -x is not. Output must stay empty, so the version
    // may not be printed before all arguments have been accepted.
    for (const Bad& bad : {Bad{{QStringLiteral("--bogus")}, "bogus"},
                           Bad{{QStringLiteral("cards.db3")}, "cards.db3"},
                           Bad{{QStringLiteral("--version"), QStringLiteral("-x")}, "x"}}) {
        const ProgramRun run = Vantel(bad.arguments);
        EXPECT_EQ(run.status, 2) << bad.named;
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
        EXPECT_TRUE(run.err.contains(QLatin1String(bad.named))) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QLatin1String("--help"))) << run.err.toStdString();
    }
}

TEST(CommandLine, CopyRegisterIsReadAndRunsWithoutADisplay) {
    // The file to copy, and where to: a server that is not there fails the copy, not the parse.
    const ProgramRun copy = Vantel(
        {QStringLiteral("--copy-register"), QStringLiteral("old.db3"), QStringLiteral("--to"),
         QStringLiteral("host=/nonexistent/vantel dbname=vantel connect_timeout=2")});
    // Status 1 means the arguments parsed and the copy failed; bad arguments give 2.
    // connect_timeout=2 keeps the attempt well inside the 30 seconds that Vantel() waits.
    EXPECT_EQ(copy.status, 1) << copy.err.toStdString();
    EXPECT_TRUE(copy.err.contains(QLatin1String("vantel on /nonexistent/vantel")))
        << copy.err.toStdString();

    // A password on the command line is refused before anything is opened or connected.
    for (const char* to : {"host=/nonexistent/vantel password=secret",
                           "postgresql:///vantel?host=/nonexistent/vantel&password=secret"}) {
        // The two targets carry the password in the two forms libpq accepts, keyword=value and
        // URI, and both must be recognised.
        const ProgramRun refused =
            Vantel({QStringLiteral("--copy-register"), QStringLiteral("old.db3"),
                    QStringLiteral("--to"), QString::fromLatin1(to)});
        EXPECT_EQ(refused.status, 1) << to;
        EXPECT_TRUE(refused.err.contains(QLatin1String(".pgpass"))) << refused.err.toStdString();
        // The refusal may not repeat the password, since error output is often kept in logs.
        EXPECT_FALSE(refused.err.contains(QLatin1String("secret"))) << refused.err.toStdString();
    }

    const ProgramRun help = Vantel({QStringLiteral("--help")});
    EXPECT_TRUE(help.out.contains(QLatin1String("--copy-register"))) << help.out.toStdString();

    // Two files without a target, a target without a copy, and --copy-register followed straight
    // by --to. All are parse errors, hence status 2 with a pointer to --help.
    for (const QStringList& bad :
         {QStringList{QStringLiteral("--copy-register"), QStringLiteral("a.db3"),
                      QStringLiteral("b.db3")},
          QStringList{QStringLiteral("--to"), QStringLiteral("dbname=vantel")},
          QStringList{QStringLiteral("--copy-register"), QStringLiteral("--to")}}) {
        const ProgramRun run = Vantel(bad);
        EXPECT_EQ(run.status, 2) << bad.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains(QLatin1String("--help"))) << run.err.toStdString();
    }
}

}  // namespace
}  // namespace vantel
