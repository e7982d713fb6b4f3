#include "app/journal_export.h"

#include "app/journal_texts.h"
#include "store/csv_table.h"
#include "store/profile_database.h"
#include "ui/message_service.h"

#include <QDir>
#include <QFileDialog>
#include <QSaveFile>

namespace vantel {
namespace {

QString FileFailure(const QString& fileName, const QString& reason) {
    return QStringLiteral("Не удалось записать файл \"%1\": %2")
        .arg(QDir::toNativeSeparators(fileName), reason);
}

}  // namespace

ExportOutcome ExportJournal(TProfileDatabase& db, const QString& fileName) {
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        return {ExportEnd::Failed, FileFailure(fileName, file.errorString())};
    }
    const RegionalSettings regional = db.Regional();
    CsvTable table(file, RegionalListSeparator(regional));
    table.WriteRow({QStringLiteral("Дата"), QStringLiteral("Время"), QStringLiteral("Пользователь"),
                    QStringLiteral("Компьютер"), QStringLiteral("Операция"),
                    QStringLiteral("Код профиля"), QStringLiteral("Профиль"),
                    QStringLiteral("Код нового профиля"), QStringLiteral("Новый профиль"),
                    QStringLiteral("Серийный номер"), QStringLiteral("Номер карты"),
                    QStringLiteral("Результат"), QStringLiteral("Момент (ISO 8601)")});
    try {
        db.ForEachJournalRow([&](const TJournalRow& row) {
            if (!table.Ok()) {
                return;
            }
            table.WriteRow(
                {journal_texts::Date(row, regional), journal_texts::Time(row, regional), row.User,
                 row.Host, journal_texts::Operation(row), journal_texts::ProfileId(row.Source),
                 journal_texts::Profile(row.Source), journal_texts::ProfileId(row.Target),
                 journal_texts::Profile(row.Target), journal_texts::Serial(row),
                 journal_texts::CardNumber(row), row.Result, row.Time});
        });
    } catch (const std::exception& e) {
        file.cancelWriting();
        return {ExportEnd::Failed, QString::fromUtf8(e.what())};
    }
    if (!table.Ok() || !file.commit()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return {ExportEnd::Failed, FileFailure(fileName, reason)};
    }
    return {};
}

void ExportJournalFile(QWidget* parent, TProfileDatabase& db, MessageService& messages) {
    QFileDialog ask(parent, QStringLiteral("Экспорт журнала"), QString(),
                    QStringLiteral("Таблица CSV (*.csv);;Все файлы (*)"));
    ask.setObjectName(QStringLiteral("dlgJournalExportFile"));
    ask.setAcceptMode(QFileDialog::AcceptSave);
    ask.setFileMode(QFileDialog::AnyFile);
    ask.setDefaultSuffix(QStringLiteral("csv"));
    ask.selectFile(QStringLiteral("journal.csv"));
    if (ask.exec() != QDialog::Accepted || ask.selectedFiles().isEmpty()) {
        return;
    }
    const ExportOutcome outcome = ExportJournal(db, ask.selectedFiles().constFirst());
    if (outcome.end == ExportEnd::Failed) {
        messages.Show({parent, outcome.failure, QStringLiteral("Экспорт журнала"),
                       QMessageBox::Critical, QMessageBox::Ok});
    }
}

}  // namespace vantel
