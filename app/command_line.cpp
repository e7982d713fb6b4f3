/*
 * Decides from the arguments whether the program starts, prints something and ends, or copies a
 * register. ReadCommandLine parses under a temporary core application, checks for wrong usage
 * first, and only then answers help, version and copy requests in that order. Errors go to stderr
 * with status 2 and answers to stdout with status 0. The copy is not made here: its file and
 * connection are handed back to the caller.
 */
#include "app/command_line.h"

#include "app/version_info.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

namespace vantel {
namespace {

constexpr int kBadUsage = 2;

// The options QGuiApplication and QApplication take themselves.
constexpr const char* kQtOptionsWithValue[] = {
    "platform",    "platformpluginpath", "platformtheme",
    "plugin",      "qmljsdebugger",      "qwindowgeometry",
    "qwindowicon", "qwindowtitle",       "session",
    "display",     "geometry",           "style",
    "stylesheet"};
constexpr const char* kQtFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

// The parser fails on options it does not know, so Qt's own are declared here merely to be
// accepted; their values are not read.
void AddQtOptions(QCommandLineParser& parser) {
    for (const char* name : kQtOptionsWithValue) {
        // A value name makes the option take the next argument. In "-platform offscreen" the
        // second word would otherwise count as an unexpected positional argument.
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char* name : kQtFlags) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
}

// Needs a living application object, as applicationFilePath() depends on it; ReadCommandLine
// provides one.
QString VersionText() {
    const TVersionInfo info(QCoreApplication::applicationFilePath());
    const QString version = info.Valid() ? info.GetFileVersion() : QString();
    return version.isEmpty() ? QStringLiteral("unknown") : version;
}

}  // namespace

CommandLineOutcome ReadCommandLine(int& argc, char** argv) {
    // Destroyed on return, which leaves the caller free to create its own application: only one
    // may exist at a time.
    const QCoreApplication application(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    QCommandLineParser parser;
    // Makes "-platform" one long option instead of a run of single letters; "-h" and "-v" still
    // work, being declared under those names.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QStringLiteral(
        "Vantel prepares MIFARE Classic access cards with a desktop reader and keeps their "
        "register.\n\n"
        "Files: with Vantel3.ini beside the program in a writable folder, everything stays there;\n"
        "otherwise the settings are $XDG_CONFIG_HOME/vantel/Vantel3.ini (~/.config) and the\n"
        "database and reader files are in $XDG_DATA_HOME/vantel (~/.local/share)."));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version and exit."));
    const QCommandLineOption copyRegister(
        QStringLiteral("copy-register"),
        QStringLiteral("Copy the register file FILE (default: the settings' database file) into "
                       "the empty PostgreSQL register StoreConnection names, check the copy, "
                       "and exit."));
    const QCommandLineOption to(
        QStringLiteral("to"),
        QStringLiteral("With --copy-register: the libpq connection to copy into instead of "
                       "StoreConnection, as the register's owner."),
        QStringLiteral("connection"));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(copyRegister);
    parser.addOption(to);
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("With --copy-register: the register file."),
                                 QStringLiteral("[FILE]"));
    AddQtOptions(parser);

    const QString name = QStringLiteral("vantel");
    // parse() only reports an error, where process() would print and exit by itself, so the
    // messages and the exit status stay in this function's hands.
    if (!parser.parse(QCoreApplication::arguments())) {
        err << name << ": " << parser.errorText() << "\nTry 'vantel --help'.\n";
        return {false, kBadUsage, {}};
    }
    const QStringList arguments = parser.positionalArguments();
    // Serves both as the limit and as the index of the first argument too many: with
    // --copy-register, "a b" is refused for "b"; without it, "a" is already refused.
    const int allowed = parser.isSet(copyRegister) ? 1 : 0;
    if (arguments.size() > allowed) {
        err << name << ": unexpected argument '" << arguments.at(allowed)
            << "'\nTry 'vantel --help'.\n";
        return {false, kBadUsage, {}};
    }
    if (parser.isSet(to) && !parser.isSet(copyRegister)) {
        err << name << ": --to goes with --copy-register\nTry 'vantel --help'.\n";
        return {false, kBadUsage, {}};
    }
    // Comes after the usage checks, so "--help extra" is an error with status 2. With both --help
    // and --version given, only the help is printed.
    if (parser.isSet(help)) {
        out << parser.helpText();
        return {false, 0, {}};
    }
    if (parser.isSet(version)) {
        out << name << ' ' << VersionText() << '\n';
        return {false, 0, {}};
    }
    if (parser.isSet(copyRegister)) {
        // Both values are empty strings when not given, as value(0) does not fail on an empty
        // list.
        return {false, 0, RegisterCopyRequest{arguments.value(0), parser.value(to)}};
    }
    return {};
}

}  // namespace vantel
