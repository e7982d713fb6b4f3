#include "app/database_commands.h"

#include "app/database_check_text.h"
#include "card/card_worker.h"
#include "dialogs/background_call.h"
#include "store/daily_backups.h"
#include "store/database_backup.h"
#include "store/database_file.h"
#include "store/database_restore.h"
#include "store/profile_database.h"
#include "store/store_error.h"
#include "ui/file_chooser.h"
#include "ui/message_service.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace vantel {
namespace {

const QString kBackupTitle = QStringLiteral("Резервная копия");
const QString kRestoreTitle = QStringLiteral("Восстановление из копии");

// The commands' actions stay off while one of them waits for its copy or check.
class ActionsOff {
public:
    explicit ActionsOff(const QList<QAction*>& actions) : actions_(actions) {
        for (QAction* a : actions_) {
            a->setEnabled(false);
        }
    }
    ~ActionsOff() {
        for (QAction* a : actions_) {
            a->setEnabled(true);
        }
    }
    ActionsOff(const ActionsOff&) = delete;
    ActionsOff& operator=(const ActionsOff&) = delete;

private:
    QList<QAction*> actions_;
};

// What becomes of the numbers handed out after the copy was made, as the question tells it.
QString NumbersAfterCopyText(const std::optional<TNumbersAfterCopy>& after,
                             const QString& unreadable) {
    if (!after) {
        return QStringLiteral(
                   "Текущий файл базы данных не читается (%1).\nНомера карт, выданные "
                   "после того, как копия была сделана, могут быть выданы другим "
                   "картам еще раз.")
            .arg(unreadable);
    }
    if (after->Cards == 0 && after->Claims == 0) {
        return QStringLiteral("Карт, внесенных в БД после того, как копия была сделана, нет.");
    }
    QStringList lines;
    if (after->Cards > 0) {
        lines << QStringLiteral(
                     "Карт, внесенных в БД после того, как копия была сделана: %1. В "
                     "копии их нет, но их номера останутся занятыми и не будут выданы "
                     "другим картам.")
                     .arg(after->Cards);
    }
    if (after->Claims > 0) {
        lines << QStringLiteral(
                     "Номеров, выданных для записи карт после того, как копия была "
                     "сделана, но не внесенных в БД: %1. Они останутся занятыми.")
                     .arg(after->Claims);
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

TDatabaseCommands::TDatabaseCommands(Services services)
    : s_(std::move(services)),
      daily_(s_.database, [this](const DatabaseCheck& check, const QString& fileName) {
          DailyBackupDone(check, fileName);
      }) {}

void TDatabaseCommands::BackUp() {
    if (!s_.database.IsOpen()) {
        s_.messages.Show({s_.window, QStringLiteral("База данных не открыта: копировать нечего."),
                          kBackupTitle, QMessageBox::Critical, QMessageBox::Ok});
        return;
    }
    const QFileInfo database(s_.databaseFileName);
    const QString suggested = database.absoluteDir().filePath(
        QStringLiteral("%1-%2.%3")
            .arg(database.completeBaseName(),
                 QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HHmm")),
                 database.suffix()));
    const QString target =
        s_.files.SaveFileName(s_.window, QStringLiteral("Резервная копия базы данных"), suggested);
    if (target.isEmpty()) {
        return;
    }
    const ActionsOff off(s_.actions);
    DatabaseCheck check;
    TBackgroundCall().Run([&] { check = BackUpDatabase(s_.database, target); });
    if (!check.Good()) {
        s_.messages.Show(
            {s_.window,
             QStringLiteral("Резервная копия не сделана.\n") + CheckFailureText(check, target),
             kBackupTitle, QMessageBox::Critical, QMessageBox::Ok});
        return;
    }
    s_.messages.Show({s_.window,
                      QStringLiteral("Резервная копия сделана и проверена: \"%1\".\n").arg(target) +
                          TableRowsText(check),
                      kBackupTitle, QMessageBox::Information, QMessageBox::Ok});
}

void TDatabaseCommands::Restore() {
    const QString databaseFile = s_.databaseFileName;
    const QString folder = QFileInfo::exists(BackupsFolder(databaseFile))
                               ? BackupsFolder(databaseFile)
                               : QFileInfo(databaseFile).absolutePath();
    const QString chosen = s_.files.OpenFileName(
        s_.window, QStringLiteral("Восстановить базу данных из копии"), folder);
    if (chosen.isEmpty()) {
        return;
    }
    if (SameFile(chosen, databaseFile)) {
        s_.messages.Show({s_.window,
                          QStringLiteral("Выбран файл самой базы данных \"%1\".").arg(chosen),
                          kRestoreTitle, QMessageBox::Critical, QMessageBox::Ok});
        return;
    }
    const ActionsOff off(s_.actions);
    // What is checked is the very file that will take the database's place: a copy of the
    // chosen file beside the database, owner-only.
    ScratchDatabaseFile scratch(databaseFile + QStringLiteral(".restoring"));
    DatabaseCheck check;
    const QByteArray key = s_.database.Settings().keyDataScrambleKey;
    TBackgroundCall().Run([&] {
        try {
            RemoveDatabaseFiles(scratch.Name());
            CopyToOwnerOnlyFile(chosen, scratch.Name());
        } catch (const StoreError& e) {
            check = {DatabaseCheck::Failed::Open, e.OperatorText(), {}};
            return;
        }
        check = CheckDatabaseFile(scratch.Name(), key);
    });
    if (!check.Good()) {
        s_.messages.Show(
            {s_.window,
             QStringLiteral("База данных не восстановлена: копия не прошла проверку.\n") +
                 CheckFailureText(check, chosen) +
                 QStringLiteral("\nТекущий файл базы данных не изменен."),
             kRestoreTitle, QMessageBox::Critical, QMessageBox::Ok});
        return;
    }
    // Cards registered after the copy was made are not in it; their numbers must stay taken.
    std::optional<TNumbersAfterCopy> after;
    QString unreadable;
    TBackgroundCall().Run([&] {
        try {
            after = s_.database.Cards().NumbersMissingFromCopy(databaseFile, scratch.Name());
        } catch (const StoreError& e) {
            unreadable = QString::fromUtf8(e.what());
        }
    });
    const QDateTime now = QDateTime::currentDateTime();
    const auto answer = s_.messages.Show(
        {s_.window,
         QStringLiteral("Заменить базу данных \"%1\" копией \"%2\"?\n%3\n%4\nТекущий файл будет "
                        "сохранен рядом: \"%1.before-restore-%5\".")
             .arg(databaseFile, chosen, TableRowsText(check),
                  NumbersAfterCopyText(after, unreadable),
                  now.toString(QStringLiteral("yyyy-MM-dd-HHmm"))),
         kRestoreTitle, after ? QMessageBox::Question : QMessageBox::Warning,
         QMessageBox::Yes | QMessageBox::No});
    if (answer != QMessageBox::Yes) {
        return;
    }
    // Nothing reads or writes the file while it is replaced.
    daily_.Stop();
    s_.worker.PauseWorker();
    const bool wasOpen = s_.database.IsOpen();
    s_.database.CloseProfileDatabase();
    // The numbers go into the copy before it takes the file's place, in one transaction: a
    // crash leaves either the old file or the copy with them.
    std::optional<TNumbersAfterCopy> carried;
    if (after) {
        TBackgroundCall().Run([&] {
            carried =
                s_.database.Cards().CarryNumbersIntoCopy(databaseFile, scratch.Name()).Optional();
        });
        if (!carried) {
            if (wasOpen) {
                s_.database.OpenProfileDatabase(databaseFile);
            }
            s_.messages.Show({s_.window,
                              QStringLiteral("База данных не восстановлена: номера карт, выданные "
                                             "после того, как копия была сделана, не удалось "
                                             "сохранить в ней.\nТекущий файл базы данных не "
                                             "изменен."),
                              kRestoreTitle, QMessageBox::Critical, QMessageBox::Ok});
            return;
        }
    }
    QString kept;
    try {
        kept = ReplaceDatabaseFile(scratch.Name(), databaseFile, now);
        scratch.Keep();
    } catch (const StoreError& e) {
        if (wasOpen) {
            s_.database.OpenProfileDatabase(databaseFile);
        }
        s_.messages.Show(
            {s_.window,
             QStringLiteral("База данных не восстановлена: файл не заменен.\n") + e.OperatorText(),
             kRestoreTitle, QMessageBox::Critical, QMessageBox::Ok});
        return;
    }
    s_.database.OpenProfileDatabase(databaseFile);
    s_.reload();
    const QString numbers = !carried
                                ? QStringLiteral(
                                      "\nНомера карт, выданные после того, как копия была сделана, "
                                      "могут быть выданы еще раз.")
                            : carried->Cards + carried->Claims > 0
                                ? QStringLiteral(
                                      "\nНомера, выданные после того, как копия была сделана (%1), "
                                      "остаются занятыми.")
                                      .arg(carried->Cards + carried->Claims)
                                : QString();
    s_.messages.Show(
        {s_.window,
         QStringLiteral("База данных восстановлена из копии \"%1\".\n%2\nПрежний файл сохранен: "
                        "\"%3\".%4\nПароли профилей нужно ввести заново.")
             .arg(chosen, TableRowsText(check),
                  kept.isEmpty() ? QStringLiteral("его не было") : kept, numbers),
         kRestoreTitle, QMessageBox::Information, QMessageBox::Ok});
}

void TDatabaseCommands::StartDailyBackup() {
    if (s_.database.IsOpen()) {
        daily_.Start(QDate::currentDate());
    }
}

void TDatabaseCommands::DailyBackupDone(const DatabaseCheck& check, const QString& fileName) {
    if (check.Good()) {
        return;
    }
    s_.messages.Show({s_.window,
                      QStringLiteral("Ежедневная резервная копия базы данных не сделана.\n") +
                          CheckFailureText(check, fileName) +
                          QStringLiteral("\nРабота продолжается; копия будет сделана при "
                                         "следующем запуске."),
                      QStringLiteral("Ежедневная резервная копия"), QMessageBox::Warning,
                      QMessageBox::Ok});
}

bool TDatabaseCommands::ReportDamagedAtStart() {
    const QString databaseFile = s_.databaseFileName;
    if (!QFileInfo::exists(databaseFile)) {
        return false;
    }
    // Read only: the file stays as it was found.
    const DatabaseCheck check = CheckDatabaseFile(databaseFile);
    if (check.failed != DatabaseCheck::Failed::Integrity) {
        return false;
    }
    s_.database.CloseProfileDatabase();
    const QStringList copies = DailyBackups(databaseFile);
    const QString latest =
        copies.isEmpty() ? QStringLiteral("Проверенных резервных копий в папке \"%1\" нет.")
                               .arg(BackupsFolder(databaseFile))
                         : QStringLiteral(
                               "Последняя проверенная резервная копия: \"%1\".\nЧтобы вернуться к "
                               "ней, выберите \"База данных\" - \"Восстановить из копии...\".")
                               .arg(copies.front());
    s_.messages.Show({s_.window,
                      QStringLiteral("Файл базы данных \"%1\" поврежден (%2).\nПрограмма ничего в "
                                     "нем не изменила и работает без базы данных.\n")
                              .arg(databaseFile, check.detail) +
                          latest,
                      QStringLiteral("База данных повреждена"), QMessageBox::Critical,
                      QMessageBox::Ok});
    return true;
}

}  // namespace vantel
