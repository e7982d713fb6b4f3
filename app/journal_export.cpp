#include "app/journal_export.h"

#include "app/journal_texts.h"
#include "store/csv_table.h"
#include "store/profile_database.h"
#include "ui/message_service.h"

namespace vantel {

ExportOutcome ExportJournal(TProfileDatabase& db, const QString& fileName) {
    const RegionalSettings regional = db.Regional();
    return WriteCsvFile(fileName, RegionalListSeparator(regional), [&](CsvTable& table) {
        table.WriteRow({QStringLiteral("Дата"), QStringLiteral("Время"),
                        QStringLiteral("Пользователь"), QStringLiteral("Компьютер"),
                        QStringLiteral("Операция"), QStringLiteral("Код профиля"),
                        QStringLiteral("Профиль"), QStringLiteral("Код нового профиля"),
                        QStringLiteral("Новый профиль"), QStringLiteral("Серийный номер"),
                        QStringLiteral("Номер карты"), QStringLiteral("Результат"),
                        QStringLiteral("Момент (ISO 8601)")});
        db.Journal().ForEachJournalRow([&](const TJournalRow& row) {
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
        return ExportOutcome{};
    });
}

void ExportJournalFile(QWidget* parent, TProfileDatabase& db, MessageService& messages) {
    const QString fileName =
        AskExportFileName(parent, QStringLiteral("Экспорт журнала"),
                          QStringLiteral("dlgJournalExportFile"), QStringLiteral("journal.csv"));
    if (fileName.isEmpty()) {
        return;
    }
    const ExportOutcome outcome = ExportJournal(db, fileName);
    if (outcome.end == ExportEnd::Failed) {
        messages.Show({parent, outcome.failure, QStringLiteral("Экспорт журнала"),
                       QMessageBox::Critical, QMessageBox::Ok});
    }
}

}  // namespace vantel
