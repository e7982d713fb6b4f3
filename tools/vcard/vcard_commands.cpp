#include "tools/vcard/vcard_commands.h"

#include "readers/simulated/simulator_options.h"
#include "tools/vcard/card_description.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <vector>

namespace vantel {

namespace {

QString UidText(const std::vector<std::uint8_t>& uid) {
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(uid.data()), static_cast<qsizetype>(uid.size()))
            .toHex()
            .toUpper());
}

QString SizeText(CardSize size) {
    return size == CardSize::Classic1K ? QStringLiteral("1K") : QStringLiteral("4K");
}

bool CheckName(const QString& name, VcardOutput output) {
    if (TVirtualCardFolder::IsValidCardName(name)) {
        return true;
    }
    output.err << "vantel-vcard: invalid card name '" << name
               << "': use letters, digits, '_', '-' and '.' (at most 64, not starting with '.')"
               << Qt::endl;
    return false;
}

std::vector<std::uint8_t> RandomUid() {
    std::vector<std::uint8_t> uid(4);
    do {
        for (auto& byte : uid) {
            byte = static_cast<std::uint8_t>(QRandomGenerator::global()->bounded(256));
        }
    } while (uid[0] == TCardImage::kCascadeTag);
    return uid;
}

// The field file may name a card whose file was removed since; the reader then sees no card.
QString MissingNote(const TVirtualCardFolder& folder, const QString& name) {
    if (folder.CardExists(name)) {
        return {};
    }
    return QStringLiteral(" (but there is no such card in %1, so the reader sees no card)")
        .arg(folder.CardsDir());
}

std::optional<int> WholeNumber(const QString& text) {
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,9}$"));
    if (!digits.match(text).hasMatch()) {
        return std::nullopt;
    }
    return text.toInt();
}

QString LiesText(const TWriteLies& lies) {
    if (!lies.Lying()) {
        return QStringLiteral("cards on the reader keep every block write");
    }
    QString text =
        lies.Count() == TWriteLies::kEvery
            ? QStringLiteral("cards on the reader answer every block write")
            : QStringLiteral("cards on the reader answer %1 block write(s)").arg(lies.Count());
    if (lies.HonestFirst() > 0) {
        text += QStringLiteral(" after the first %1").arg(lies.HonestFirst());
    }
    return text + QStringLiteral(" as done and keep nothing");
}

}  // namespace

int NewCard(const TVirtualCardFolder& folder, const QString& name, bool large,
            const QString& uidHex, VcardOutput output) {
    if (!CheckName(name, output)) {
        return kVcardBadUsage;
    }
    std::vector<std::uint8_t> uid;
    if (uidHex.isEmpty()) {
        uid = RandomUid();
    } else {
        static const QRegularExpression hex(QStringLiteral("^([0-9A-Fa-f]{8}|[0-9A-Fa-f]{14})$"));
        if (!hex.match(uidHex).hasMatch()) {
            output.err << "vantel-vcard: --uid wants 8 or 14 hexadecimal digits (a 4- or 7-byte "
                          "UID), not '"
                       << uidHex << "'" << Qt::endl;
            return kVcardBadUsage;
        }
        const QByteArray bytes = QByteArray::fromHex(uidHex.toLatin1());
        uid.assign(bytes.begin(), bytes.end());
        if (uid[0] == TCardImage::kCascadeTag) {
            output.err << "vantel-vcard: UID " << uidHex
                       << " begins with 88, the cascade tag of ISO/IEC 14443-3, with which no "
                          "UID may begin; choose another"
                       << Qt::endl;
            return kVcardBadUsage;
        }
    }
    const CardSize size = large ? CardSize::Classic4K : CardSize::Classic1K;
    const auto image = TCardImage::Blank(size, uid);
    if (!image) {
        output.err << "vantel-vcard: UID " << uidHex
                   << " cannot be stored: its byte 4 equals the XOR of bytes 0..3, so the card "
                      "image would read as a 4-byte UID; choose another"
                   << Qt::endl;
        return kVcardBadUsage;
    }
    QString error;
    if (!folder.CreateCard(name, *image, &error)) {
        output.err << "vantel-vcard: " << error << Qt::endl;
        return kVcardFailed;
    }
    output.out << "Created card " << name << ": MIFARE Classic " << SizeText(size) << ", UID "
               << UidText(uid) << Qt::endl;
    return kVcardOk;
}

int PutCard(const TVirtualCardFolder& folder, const QString& name, VcardOutput output) {
    if (!CheckName(name, output)) {
        return kVcardBadUsage;
    }
    QString error;
    if (!folder.PutCard(name, &error)) {
        output.err << "vantel-vcard: " << error << Qt::endl;
        return kVcardFailed;
    }
    output.out << "Card " << name << " is on the reader" << Qt::endl;
    return kVcardOk;
}

int TakeCard(const TVirtualCardFolder& folder, VcardOutput output) {
    const QString previous = folder.ReadField().cardName;
    QString error;
    if (!folder.TakeCard(&error)) {
        output.err << "vantel-vcard: " << error << Qt::endl;
        return kVcardFailed;
    }
    if (previous.isEmpty()) {
        output.out << "No card was on the reader" << Qt::endl;
    } else {
        output.out << "Card " << previous << " taken from the reader"
                   << MissingNote(folder, previous) << Qt::endl;
    }
    return kVcardOk;
}

int TakeCardAfterWrites(const TVirtualCardFolder& folder, const QString& writes,
                        VcardOutput output) {
    const auto count = WholeNumber(writes);
    if (!count) {
        output.err << "vantel-vcard: --after-writes wants a number of writes, not '" << writes
                   << "'" << Qt::endl;
        return kVcardBadUsage;
    }
    QString error;
    if (!folder.TakeCardAfterWrites(*count, &error)) {
        output.err << "vantel-vcard: " << error << Qt::endl;
        return kVcardFailed;
    }
    output.out << "Card " << folder.ReadField().cardName << " leaves the reader during the block "
               << "write after " << *count << " more" << Qt::endl;
    return kVcardOk;
}

int ListCards(const TVirtualCardFolder& folder, VcardOutput output) {
    // A state path that is a file, or a cards folder that cannot be read, is not "no cards".
    for (const QString& path : {folder.StateDir(), folder.CardsDir()}) {
        const QFileInfo info(path);
        if (info.exists() && (!info.isDir() || !info.isReadable() || !info.isExecutable())) {
            output.err << "vantel-vcard: " << path
                       << (info.isDir() ? " cannot be read" : " is not a folder") << Qt::endl;
            return kVcardFailed;
        }
    }
    QString fieldFault;
    const QString onReader = folder.ReadField(&fieldFault).cardName;
    const QStringList names = folder.CardNames();
    if (names.isEmpty()) {
        output.out << "No cards in " << folder.CardsDir() << Qt::endl;
    }
    for (const QString& name : names) {
        QString error;
        const auto image = folder.LoadCard(name, &error);
        output.out << name.leftJustified(20) << ' ';
        if (image) {
            output.out << SizeText(image->Size()) << "  UID "
                       << UidText(image->Uid()).leftJustified(14);
        } else {
            output.out << "unreadable: " << error;
        }
        if (name == onReader) {
            output.out << "  on the reader";
        }
        output.out << Qt::endl;
    }
    if (!fieldFault.isEmpty()) {
        output.err << "vantel-vcard: " << fieldFault << Qt::endl;
        return kVcardFailed;
    }
    if (onReader.isEmpty()) {
        output.out << "No card on the reader" << Qt::endl;
    } else {
        output.out << "On the reader: " << onReader << MissingNote(folder, onReader);
        if (folder.ReadField().leavesAfterWrites) {
            output.out << ", due to leave during a block write";
        }
        output.out << Qt::endl;
    }
    return kVcardOk;
}

int ShowCard(const TVirtualCardFolder& folder, const QString& name, VcardOutput output) {
    if (!CheckName(name, output)) {
        return kVcardBadUsage;
    }
    QString error;
    const auto image = folder.LoadCard(name, &error);
    if (!image) {
        output.err << "vantel-vcard: " << error << Qt::endl;
        return kVcardFailed;
    }
    output.out << DescribeCard(name, *image, folder.ReadField().cardName == name);
    output.out.flush();
    return kVcardOk;
}

int SetLyingWrites(const TVirtualCardFolder& folder, const QString& mode,
                   const QString& honestFirst, VcardOutput output) {
    int count = 0;
    if (mode == QLatin1String("all")) {
        count = TWriteLies::kEvery;
    } else if (const auto number = WholeNumber(mode)) {
        count = *number;
    } else if (mode != QLatin1String("off")) {
        output.err << "vantel-vcard: lying wants off, all or a number of writes, not '" << mode
                   << "'" << Qt::endl;
        return kVcardBadUsage;
    }
    if (count == 0 && !honestFirst.isEmpty()) {
        output.err << "vantel-vcard: --honest-first goes with lying all or a number" << Qt::endl;
        return kVcardBadUsage;
    }
    const auto honest = honestFirst.isEmpty() ? std::optional(0) : WholeNumber(honestFirst);
    if (!honest) {
        output.err << "vantel-vcard: --honest-first wants a number of writes, not '" << honestFirst
                   << "'" << Qt::endl;
        return kVcardBadUsage;
    }
    // A file with faults is the operator's to mend; rewriting it would drop what it meant.
    const SimulatorOptionsFile file = ReadSimulatorOptions(folder.StateDir());
    if (!file.problem.isEmpty()) {
        output.err << "vantel-vcard: " << SimulatorOptionsPath(folder.StateDir())
                   << " is left as it is: " << file.problem << Qt::endl;
        return kVcardFailed;
    }
    SimulatorOptions options = file.options;
    options.lyingWrites = TWriteLies(*honest, count);
    QString error;
    if (!WriteSimulatorOptions(folder.StateDir(), options, &error)) {
        output.err << "vantel-vcard: " << error << Qt::endl;
        return kVcardFailed;
    }
    output.out << "From the next start of the program, " << LiesText(options.lyingWrites)
               << Qt::endl;
    return kVcardOk;
}

}  // namespace vantel
