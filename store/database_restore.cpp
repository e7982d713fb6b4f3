#include "store/database_restore.h"

#include "store/database_file.h"
#include "store/store_error.h"

#include <QFile>
#include <QFileInfo>

namespace vantel {
namespace {

constexpr int kNameTries = 100;

QString Journal(const QString& fileName) {
    return fileName + QStringLiteral("-journal");
}

// The old file gets its second name first, so that a crash at any moment leaves a database
// under the file's own name: the old one or the copy.
QString KeepOldFile(const QString& fileName, const QDateTime& now) {
    const QString base = fileName + QStringLiteral(".before-restore-") +
                         now.toString(QStringLiteral("yyyy-MM-dd-HHmm"));
    for (int n = 1; n <= kNameTries; ++n) {
        const QString kept = n == 1 ? base : base + QStringLiteral("-%1").arg(n);
        if (KeepAlsoAs(fileName, kept)) {
            return kept;
        }
    }
    throw StoreError(QStringLiteral("No free name beside \"%1\"").arg(fileName));
}

}  // namespace

QString ReplaceDatabaseFile(const QString& copy, const QString& fileName, const QDateTime& now) {
    if (!QFileInfo::exists(fileName)) {
        ReplaceFile(copy, fileName);
        return {};
    }
    const QString kept = KeepOldFile(fileName, now);
    // A journal left by an interrupted write belongs to the old file: beside the copy it
    // would be played back into it.
    const bool journal = QFileInfo::exists(Journal(fileName));
    try {
        if (journal) {
            ReplaceFile(Journal(fileName), Journal(kept));
        }
        ReplaceFile(copy, fileName);
    } catch (const StoreError&) {
        if (journal && QFileInfo::exists(Journal(kept))) {
            QFile::rename(Journal(kept), Journal(fileName));
        }
        QFile::remove(kept);
        throw;
    }
    return kept;
}

}  // namespace vantel
