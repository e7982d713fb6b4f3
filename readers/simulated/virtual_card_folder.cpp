#include "readers/simulated/virtual_card_folder.h"

#include "readers/common/atomic_file.h"
#include "readers/common/regular_file.h"
#include "readers/simulated/private_folder.h"

#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

namespace vantel {

namespace {

const QString kCardSuffix = QStringLiteral(".mfd");

void SetError(QString* error, const QString& text) {
    if (error != nullptr) {
        *error = text;
    }
}

}  // namespace

TVirtualCardFolder::TVirtualCardFolder(QString stateDir) : stateDir_(std::move(stateDir)) {}

QString TVirtualCardFolder::CardsDir() const {
    return stateDir_ + QStringLiteral("/cards");
}

QString TVirtualCardFolder::CardPath(const QString& name) const {
    return CardsDir() + QLatin1Char('/') + name + kCardSuffix;
}

QString TVirtualCardFolder::FieldPath() const {
    return stateDir_ + QStringLiteral("/field");
}

bool TVirtualCardFolder::IsValidCardName(const QString& name) {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9_.-]{0,63}$"));
    return pattern.match(name).hasMatch();
}

bool TVirtualCardFolder::EnsureFolders(QString* error) const {
    return EnsurePrivateFolder(stateDir_, error) && EnsurePrivateFolder(CardsDir(), error);
}

bool TVirtualCardFolder::CreateCard(const QString& name, const TCardImage& image,
                                    QString* error) const {
    if (CardExists(name)) {
        SetError(error, QStringLiteral("card %1 exists already").arg(name));
        return false;
    }
    return SaveCard(name, image, error);
}

bool TVirtualCardFolder::SaveCard(const QString& name, const TCardImage& image,
                                  QString* error) const {
    if (!IsValidCardName(name)) {
        SetError(error, QStringLiteral("invalid card name '%1'").arg(name));
        return false;
    }
    // Written through on every block write, like the card's own memory: atomic for the tool
    // that may read it at the same moment, but without a disk sync each time.
    return EnsureFolders(error) &&
           WriteFileAtomically(CardPath(name), image.Dump(), error, /*durable=*/false);
}

std::optional<TCardImage> TVirtualCardFolder::LoadCard(const QString& name, QString* error) const {
    if (!IsValidCardName(name)) {
        SetError(error, QStringLiteral("invalid card name '%1'").arg(name));
        return std::nullopt;
    }
    const QString path = CardPath(name);
    const RegularFileRead file = ReadRegularFile(path, TCardImage::kMaxDumpSize);
    const auto notACard = [&] {
        SetError(
            error,
            QStringLiteral("%1 is not a card image (it must hold 1024 or 4096 bytes)").arg(path));
        return std::nullopt;
    };
    switch (file.refusal) {
        case FileRefusal::None:
            break;
        case FileRefusal::Absent:
            SetError(error, QStringLiteral("no card %1 in %2").arg(name, CardsDir()));
            return std::nullopt;
        case FileRefusal::TooLarge:
            return notACard();
        default:
            SetError(error, QStringLiteral("cannot read card %1 (%2): %3")
                                .arg(name, path, RefusalInEnglish(file)));
            return std::nullopt;
    }
    auto image = TCardImage::FromDump(*file.contents);
    if (!image) {
        return notACard();
    }
    return image;
}

bool TVirtualCardFolder::CardExists(const QString& name) const {
    // A link or a pipe counts too, so that a new card is not written over it.
    const QFileInfo info(CardPath(name));
    return IsValidCardName(name) && (info.exists() || info.isSymLink());
}

QStringList TVirtualCardFolder::CardNames() const {
    QStringList names;
    // Pipes and broken links too (QDir::System): each is named, then refused when read.
    const QStringList files =
        QDir(CardsDir())
            .entryList({QLatin1Char('*') + kCardSuffix}, QDir::Files | QDir::System, QDir::Name);
    for (const QString& file : files) {
        const QString name = file.chopped(kCardSuffix.size());
        if (IsValidCardName(name)) {
            names.append(name);
        }
    }
    return names;
}

FieldContents TVirtualCardFolder::ReadField(QString* error) const {
    FieldContents contents;
    // A name and a count: anything beyond the first kilobyte is not a field file's.
    const RegularFileRead file = ReadRegularFile(FieldPath(), 1024);
    if (!file.contents) {
        if (file.refusal != FileRefusal::Absent) {
            SetError(error, QStringLiteral("cannot read %1: %2, so the reader sees no card")
                                .arg(FieldPath(), RefusalInEnglish(file)));
        }
        return contents;
    }
    const QList<QByteArray> lines = file.contents->split('\n');
    const QString name = lines.isEmpty() ? QString() : QString::fromUtf8(lines[0]).trimmed();
    contents.cardName = IsValidCardName(name) ? name : QString();
    if (lines.size() > 1) {
        contents.presentation = lines[1].trimmed().toULongLong();
    }
    bool ok = false;
    const int writes = lines.size() > 2 ? lines[2].trimmed().toInt(&ok) : -1;
    if (ok && writes >= 0 && !contents.cardName.isEmpty()) {
        contents.leavesAfterWrites = writes;
    }
    return contents;
}

FieldFileStamp TVirtualCardFolder::FieldStamp() const {
    struct stat info {};
    // The entry itself: a link's target is not looked at, as the field file's reader does not.
    if (::lstat(QFile::encodeName(FieldPath()).constData(), &info) != 0) {
        return {};
    }
    return {true, static_cast<std::uint64_t>(info.st_ino),
            static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
            static_cast<std::int64_t>(info.st_size)};
}

bool TVirtualCardFolder::PutCard(const QString& name, QString* error) const {
    if (!LoadCard(name, error)) {
        return false;
    }
    return WriteField(name, error);
}

bool TVirtualCardFolder::TakeCard(QString* error) const {
    return WriteField(QString(), error);
}

bool TVirtualCardFolder::TakeCardAfterWrites(int writes, QString* error) const {
    QString fault;
    const QString name = ReadField(&fault).cardName;
    if (!fault.isEmpty()) {
        SetError(error, fault);
        return false;
    }
    if (name.isEmpty()) {
        SetError(error, QStringLiteral("no card is on the reader"));
        return false;
    }
    return WriteField(name, error, std::max(writes, 0));
}

// A put or a take is a new presentation; a card due to leave is still the same one.
bool TVirtualCardFolder::WriteField(const QString& name, QString* error,
                                    std::optional<int> leavesAfterWrites) const {
    if (!EnsureFolders(error)) {
        return false;
    }
    // A field file that is not a regular file is left for the user to look at.
    QString fault;
    const std::uint64_t now = ReadField(&fault).presentation;
    if (!fault.isEmpty()) {
        SetError(error, fault);
        return false;
    }
    QByteArray contents = name.toUtf8() + '\n';
    if (leavesAfterWrites) {
        contents += QByteArray::number(now) + '\n' + QByteArray::number(*leavesAfterWrites) + '\n';
    } else {
        contents += QByteArray::number(now + 1) + '\n';
    }
    return WriteFileAtomically(FieldPath(), contents, error);
}

}  // namespace vantel
