#include "platform/file_locations.h"
#include "readers/simulated/simulated_reader_dir.h"
#include "tools/vcard/vcard_commands.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

namespace {

using namespace vantel;

constexpr auto kUsage =
    "Commands:\n"
    "  new NAME [--4k] [--uid HEX]  make a blank card (1K unless --4k; UID of 8 or 14 hex\n"
    "                               digits, random 4-byte UID when not given)\n"
    "  put NAME                     put the card on the reader, replacing any card there\n"
    "  take [--after-writes N]      take the card away from the reader; with --after-writes\n"
    "                               it stays for N more block writes that it answers as\n"
    "                               done and leaves during the next one, which the running\n"
    "                               program sees torn (Tearing in simulator.ini says what\n"
    "                               that write leaves; off: the old block)\n"
    "  list                         list the cards and the one on the reader\n"
    "  show NAME                    show a card decoded: keys, access conditions, number\n"
    "                               and master data blocks\n"
    "  lying off|all|N [--honest-first H]\n"
    "                               make the cards answer block writes as done but keep\n"
    "                               nothing: none, all or N of them (after H kept ones);\n"
    "                               written to simulator.ini, read when the program starts\n";

int Run(QCoreApplication& app, QTextStream& out, QTextStream& err) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Virtual MIFARE Classic cards for the simulated desktop reader.\n") +
        QString::fromLatin1(kUsage));
    parser.addHelpOption();
    const QCommandLineOption dirOption(
        QStringLiteral("dir"),
        QStringLiteral("State directory of the simulated reader (default: the program's "
                       "VirtualReader, beside it when it runs portable, else in "
                       "$XDG_DATA_HOME/vantel)."),
        QStringLiteral("DIR"));
    const QCommandLineOption largeOption(QStringLiteral("4k"),
                                         QStringLiteral("new: make a MIFARE Classic 4K card."));
    const QCommandLineOption uidOption(QStringLiteral("uid"),
                                       QStringLiteral("new: the card's UID, 8 or 14 hex digits."),
                                       QStringLiteral("HEX"));
    const QCommandLineOption honestOption(
        QStringLiteral("honest-first"),
        QStringLiteral("lying: how many block writes are kept before the lies start."),
        QStringLiteral("H"));
    const QCommandLineOption afterWritesOption(
        QStringLiteral("after-writes"),
        QStringLiteral("take: the card leaves during the block write after N more."),
        QStringLiteral("N"));
    parser.addOptions({dirOption, largeOption, uidOption, honestOption, afterWritesOption});
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("new, put, take, list, show or lying."));
    parser.addPositionalArgument(QStringLiteral("NAME"), QStringLiteral("The card's name."),
                                 QStringLiteral("[NAME]"));

    const auto usageError = [&](const QString& text) {
        err << "vantel-vcard: " << text << "\n" << kUsage << Qt::flush;
        return kVcardBadUsage;
    };
    if (!parser.parse(app.arguments())) {
        return usageError(parser.errorText());
    }
    if (parser.isSet(QStringLiteral("help"))) {
        out << parser.helpText() << Qt::flush;
        return kVcardOk;
    }
    const QStringList args = parser.positionalArguments();
    if (args.isEmpty()) {
        return usageError(QStringLiteral("no command given"));
    }
    const QString command = args.first();
    const bool lying = command == QLatin1String("lying");
    const bool wantsName = command == QLatin1String("new") || command == QLatin1String("put") ||
                           command == QLatin1String("show");
    const bool wantsNoName = command == QLatin1String("take") || command == QLatin1String("list");
    if (!wantsName && !wantsNoName && !lying) {
        return usageError(QStringLiteral("unknown command '%1'").arg(command));
    }
    if (lying && args.size() != 2) {
        return usageError(QStringLiteral("lying takes one of off, all or a number of writes"));
    }
    if (!lying && args.size() != (wantsName ? 2 : 1)) {
        return usageError(wantsName ? QStringLiteral("%1 takes one card name").arg(command)
                                    : QStringLiteral("%1 takes no card name").arg(command));
    }
    if (command != QLatin1String("new") && (parser.isSet(largeOption) || parser.isSet(uidOption))) {
        return usageError(QStringLiteral("--4k and --uid belong to the command new"));
    }
    if (!lying && parser.isSet(honestOption)) {
        return usageError(QStringLiteral("--honest-first belongs to the command lying"));
    }
    if (command != QLatin1String("take") && parser.isSet(afterWritesOption)) {
        return usageError(QStringLiteral("--after-writes belongs to the command take"));
    }

    QString dir = parser.value(dirOption);
    if (!parser.isSet(dirOption)) {
        // The folder the program itself uses, found by the same rule.
        const QString data =
            ResolveFileLocations(CurrentLocationEnvironment(QCoreApplication::applicationDirPath()))
                .dataDirectory;
        QString error;
        if (!MakePrivateFolder(data, error)) {
            err << "vantel-vcard: " << error << "\n" << Qt::flush;
            return kVcardFailed;
        }
        dir = SimulatedReaderDir(data);
    }
    const TVirtualCardFolder folder(dir);
    const VcardOutput output{out, err};
    if (command == QLatin1String("new")) {
        return NewCard(folder, args[1], parser.isSet(largeOption), parser.value(uidOption), output);
    }
    if (command == QLatin1String("put")) {
        return PutCard(folder, args[1], output);
    }
    if (command == QLatin1String("show")) {
        return ShowCard(folder, args[1], output);
    }
    if (lying) {
        return SetLyingWrites(folder, args[1], parser.value(honestOption), output);
    }
    if (command == QLatin1String("take")) {
        if (parser.isSet(afterWritesOption)) {
            return TakeCardAfterWrites(folder, parser.value(afterWritesOption), output);
        }
        return TakeCard(folder, output);
    }
    return ListCards(folder, output);
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vantel-vcard"));
    QTextStream out(stdout);
    QTextStream err(stderr);
    const int status = Run(app, out, err);
    out.flush();
    err.flush();
    return status;
}
