/*
 * Names, lists and prunes the dated copies kept beside a database. The file name is the only
 * record of a copy's day, so the name builder and the pattern that recognises copies have to
 * change together. Pruning relies on the newest-first order of the listing.
 */
#include "store/daily_backups.h"

#include "store/database_file.h"
#include "store/store_error.h"

#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>

namespace vantel {
namespace {

// Base name and suffix are escaped because they may hold characters with a meaning in patterns:
// for "a.b.db3" the base is "a.b", and its dot must match only a dot.
QString DayPattern(const QString& databaseFile) {
    const QFileInfo info(databaseFile);
    return QStringLiteral("^%1-\\d{4}-\\d{2}-\\d{2}\\.%2$")
        .arg(QRegularExpression::escape(info.completeBaseName()),
             QRegularExpression::escape(info.suffix()));
}

}  // namespace

QString BackupsFolder(const QString& databaseFile) {
    return QFileInfo(databaseFile).absoluteDir().filePath(QStringLiteral("backups"));
}

QString DailyBackupName(const QString& databaseFile, const QDate& day) {
    const QFileInfo info(databaseFile);
    return QDir(BackupsFolder(databaseFile))
        .filePath(QStringLiteral("%1-%2.%3")
                      .arg(info.completeBaseName(), day.toString(Qt::ISODate), info.suffix()));
}

QStringList DailyBackups(const QString& databaseFile) {
    const QRegularExpression pattern(DayPattern(databaseFile));
    const QDir folder(BackupsFolder(databaseFile));
    QStringList copies;
    // The day in the name sorts as the name does.
    for (const QString& name : folder.entryList(QDir::Files, QDir::Name | QDir::Reversed)) {
        if (pattern.match(name).hasMatch()) {
            copies.append(folder.filePath(name));
        }
    }
    return copies;
}

void MakeBackupsFolder(const QString& databaseFile) {
    const QString folder = BackupsFolder(databaseFile);
    // Makes one level only, so the database's own folder must exist already.
    if (::mkdir(QFile::encodeName(folder).constData(), S_IRWXU) != 0 && errno != EEXIST) {
        throw StoreError(QStringLiteral("Failed to make the folder \"%1\" : %2")
                             .arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
    }
}

void RemoveOldBackups(const QString& databaseFile, int keep) {
    const QStringList copies = DailyBackups(databaseFile);
    // The list is newest first, so keep is the index of the first surplus copy and must not be
    // negative: with 9 copies and keep 7, indexes 7 and 8 go. A removal that throws leaves the
    // remaining ones for a later call.
    for (qsizetype i = keep; i < copies.size(); ++i) {
        RemoveDatabaseFiles(copies[i]);
    }
}

}  // namespace vantel
