#include "readers/simulated/simulator_options.h"

#include "readers/common/atomic_file.h"
#include "readers/common/regular_file.h"
#include "readers/simulated/private_folder.h"

#include <QStringList>
#include <optional>

namespace vantel {

namespace {

const QString kTiming = QStringLiteral("Timing");
const QString kTearing = QStringLiteral("Tearing");
const QString kLyingWrites = QStringLiteral("LyingWrites");
const QString kHonestWritesFirst = QStringLiteral("HonestWritesFirst");

const char* TimingText(SimulatorTiming timing) {
    return timing == SimulatorTiming::Instant ? "instant" : "realistic";
}

const char* TearingText(TearingMode tearing) {
    switch (tearing) {
        case TearingMode::KeepOld:
            return "old";
        case TearingMode::KeepNew:
            return "new";
        case TearingMode::Off:
            break;
    }
    return "off";
}

QByteArray LyingWritesText(const TWriteLies& lies) {
    if (lies.Count() == TWriteLies::kEvery) {
        return "all";
    }
    return lies.Lying() ? QByteArray::number(lies.Count()) : QByteArray("off");
}

std::optional<int> WholeNumber(const QString& value) {
    bool ok = false;
    const int number = value.toInt(&ok);
    return ok && number >= 0 ? std::optional(number) : std::nullopt;
}

}  // namespace

QString SimulatorOptionsPath(const QString& stateDir) {
    return stateDir + QStringLiteral("/simulator.ini");
}

// A few "Key=value" lines; blank lines, comments (# or ;) and section headers are skipped.
// Read by hand rather than through QSettings, whose cache may miss a file rewritten within
// the same moment.
SimulatorOptionsFile ReadSimulatorOptions(const QString& stateDir) {
    SimulatorOptionsFile result;
    const QString path = SimulatorOptionsPath(stateDir);
    constexpr qint64 kMaxSize = 4096;
    const RegularFileRead file = ReadRegularFile(path, kMaxSize);
    if (file.refusal == FileRefusal::Absent) {
        return result;
    }
    if (!file.contents) {
        result.problem = QStringLiteral(
                             "Файл настроек имитатора %1 не читается: %2. Используются значения "
                             "по умолчанию.")
                             .arg(path, RefusalForOperator(file));
        return result;
    }
    QStringList faults;
    int honestFirst = 0;
    int lies = 0;
    const QStringList lines = QString::fromUtf8(*file.contents).split(QLatin1Char('\n'));
    for (const QString& rawLine : lines) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) ||
            line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('['))) {
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        const QString key = line.left(equals).trimmed();
        const QString shown = line.mid(equals + 1).trimmed();
        const QString value = shown.toLower();
        if (equals < 0) {
            faults.append(QStringLiteral("строка без знака = (%1)").arg(line));
        } else if (key == kTiming) {
            if (value == QLatin1String("instant")) {
                result.options.timing = SimulatorTiming::Instant;
            } else if (value == QLatin1String("realistic")) {
                result.options.timing = SimulatorTiming::Realistic;
            } else {
                faults.append(
                    QStringLiteral("%1=%2 (допустимо realistic или instant)").arg(key, shown));
            }
        } else if (key == kTearing) {
            if (value == QLatin1String("old")) {
                result.options.tearing = TearingMode::KeepOld;
            } else if (value == QLatin1String("new")) {
                result.options.tearing = TearingMode::KeepNew;
            } else if (value == QLatin1String("off")) {
                result.options.tearing = TearingMode::Off;
            } else {
                faults.append(QStringLiteral("%1=%2 (допустимо off, old или new)").arg(key, shown));
            }
        } else if (key == kLyingWrites) {
            if (value == QLatin1String("all")) {
                lies = TWriteLies::kEvery;
            } else if (value == QLatin1String("off")) {
                lies = 0;
            } else if (const auto count = WholeNumber(value)) {
                lies = *count;
            } else {
                faults.append(
                    QStringLiteral("%1=%2 (допустимо off, all или число записей)").arg(key, shown));
            }
        } else if (key == kHonestWritesFirst) {
            if (const auto count = WholeNumber(value)) {
                honestFirst = *count;
            } else {
                faults.append(QStringLiteral("%1=%2 (допустимо число записей)").arg(key, shown));
            }
        } else {
            faults.append(QStringLiteral("неизвестная настройка %1").arg(key));
        }
    }
    result.options.lyingWrites = TWriteLies(honestFirst, lies);
    if (!faults.isEmpty()) {
        result.problem = QStringLiteral(
                             "Файл настроек имитатора %1: %2. Для этих настроек используются "
                             "значения по умолчанию.")
                             .arg(path, faults.join(QStringLiteral("; ")));
    }
    return result;
}

bool WriteSimulatorOptions(const QString& stateDir, const SimulatorOptions& options,
                           QString* error) {
    if (!EnsurePrivateFolder(stateDir, error)) {
        return false;
    }
    QByteArray text = QByteArray("Timing=") + TimingText(options.timing) +
                      "\nTearing=" + TearingText(options.tearing) +
                      "\nLyingWrites=" + LyingWritesText(options.lyingWrites) + "\n";
    if (options.lyingWrites.HonestFirst() > 0) {
        text += "HonestWritesFirst=" + QByteArray::number(options.lyingWrites.HonestFirst()) + "\n";
    }
    return WriteFileAtomically(SimulatorOptionsPath(stateDir), text, error);
}

}  // namespace vantel
