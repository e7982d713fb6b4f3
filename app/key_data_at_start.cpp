#include "app/key_data_at_start.h"

#include "app/database_check_text.h"
#include "store/daily_backups.h"
#include "store/database_backup.h"
#include "store/key_data_sealing.h"
#include "store/store_error.h"
#include "ui/message_service.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace vantel {
namespace {

const QString kSealingTitle = QStringLiteral("Шифрование ключей профилей");
const QString kNotSealed = QStringLiteral("Ключи профилей не зашифрованы: ");
const QString kNothingChanged = QStringLiteral(
    "\nНи один профиль не изменен, программа работает с ключами в прежнем виде; "
    "попытка будет повторена при следующем запуске.");

DatabaseCheck BackUpBeforeSealing(TProfileDatabase& db, const QString& target) {
    try {
        MakeBackupsFolder(db.DatabaseFileName());
    } catch (const StoreError& e) {
        return {DatabaseCheck::Failed::Copy, e.OperatorText(), {}};
    }
    return BackUpDatabase(db, target);
}

}  // namespace

QString SealingBackupName(const QString& databaseFile, const QDateTime& now) {
    const QFileInfo info(databaseFile);
    const QDir folder(BackupsFolder(databaseFile));
    const QString stem =
        QStringLiteral("%1-before-sealing-%2")
            .arg(info.completeBaseName(), now.toString(QStringLiteral("yyyy-MM-dd-HHmm")));
    QString name = folder.filePath(QStringLiteral("%1.%2").arg(stem, info.suffix()));
    for (int n = 2; QFileInfo::exists(name); ++n) {
        name = folder.filePath(QStringLiteral("%1-%2.%3").arg(stem).arg(n).arg(info.suffix()));
    }
    return name;
}

void SealKeyDataAtStart(TProfileDatabase& db, MessageService& messages, QWidget* window) {
    // A shared register holds sealed key data only.
    if (db.Settings().keyDataForm != KeyDataForm::Sealed || db.IsShared()) {
        return;
    }
    const QString databaseFile = db.DatabaseFileName();
    const auto tell = [&](const QString& text, QMessageBox::Icon icon) {
        messages.Show({window, text, kSealingTitle, icon, QMessageBox::Ok});
    };
    QString backup;
    try {
        if (CountScrambledKeyData(db) == 0) {
            return;
        }
        backup = SealingBackupName(databaseFile, QDateTime::currentDateTime());
        const DatabaseCheck check = BackUpBeforeSealing(db, backup);
        if (!check.Good()) {
            tell(kNotSealed + QStringLiteral("резервная копия базы данных не сделана.\n") +
                     CheckFailureText(check, backup) + kNothingChanged,
                 QMessageBox::Critical);
            return;
        }
        const int sealed = SealScrambledKeyData(db);
        tell(QStringLiteral("Ключи профилей в базе данных \"%1\" зашифрованы (KeyDataForm=sealed), "
                            "профилей: %2.\nПеред этим сделана и проверена резервная копия "
                            "\"%3\".\nПрограммы прежних версий этот файл базы данных больше не "
                            "прочитают.")
                 .arg(databaseFile)
                 .arg(sealed)
                 .arg(backup),
             QMessageBox::Information);
    } catch (const StoreError& e) {
        tell(kNotSealed + e.OperatorText() + kNothingChanged +
                 (QFileInfo::exists(backup)
                      ? QStringLiteral("\nРезервная копия: \"%1\".").arg(backup)
                      : QString()),
             QMessageBox::Critical);
    }
}

void ReportForeignKeyData(MessageService& messages, QWidget* window, const TProfileDatabase& db,
                          const QString& settingsFile) {
    const QString databaseFile = db.DatabaseFileName();
    if (db.IsShared()) {
        messages.Show(
            {window,
             QStringLiteral("Ключи профилей в общей базе данных \"%1\" зашифрованы ключом "
                            "установки, которого нет у этой станции.\nСкопируйте значение "
                            "параметра KeyDataScrambleKey из файла настроек станции, уже "
                            "работающей с этой базой данных, в файл настроек \"%2\" этой станции "
                            "и запустите программу снова. Программа ничего в базе данных не "
                            "изменила и работает без нее.")
                 .arg(databaseFile, settingsFile),
             QStringLiteral("Другой ключ установки"), QMessageBox::Critical, QMessageBox::Ok});
        return;
    }
    messages.Show(
        {window,
         QStringLiteral("Ключи профилей в файле базы данных \"%1\" зашифрованы другим ключом "
                        "установки: параметр KeyDataScrambleKey в файле настроек \"%2\" не тот, "
                        "с которым записана эта база данных.\nПрограмма ничего в базе данных не "
                        "изменила и работает без нее. Верните в файл настроек прежний ключ и "
                        "запустите программу снова.")
             .arg(databaseFile, settingsFile),
         QStringLiteral("Другой ключ установки"), QMessageBox::Critical, QMessageBox::Ok});
}

void ReportDamagedKeyData(MessageService& messages, QWidget* window, const QString& databaseFile,
                          const std::vector<TUnreadableProfile>& damaged) {
    if (damaged.empty()) {
        return;
    }
    QStringList names;
    for (const TUnreadableProfile& p : damaged) {
        names.append(QStringLiteral("\"%1\" (номер %2)").arg(p.caption).arg(p.id));
    }
    messages.Show(
        {window,
         QStringLiteral("В файле базы данных \"%1\" повреждены ключи профилей: %2.\nЭти профили не "
                        "загружены; программа ничего в файле не изменила. Чтобы вернуть их, "
                        "восстановите базу данных из проверенной копии: \"База данных\" - "
                        "\"Восстановить из копии...\".")
             .arg(databaseFile, names.join(QStringLiteral(", "))),
         QStringLiteral("Ключи профилей повреждены"), QMessageBox::Warning, QMessageBox::Ok});
}

}  // namespace vantel
