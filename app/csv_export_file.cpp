/*
 * Asks for a file name and writes a CSV table through QSaveFile, which replaces the target only on
 * commit. WriteCsvFile opens the file, lets the caller's function produce the rows, and commits
 * only if that function reports Written and the table is still good. Other endings cancel the
 * writing and return an outcome.
 */
#include "app/csv_export_file.h"

#include "store/csv_table.h"
#include "store/store_error.h"

#include <QDir>
#include <QFileDialog>
#include <QSaveFile>
#include <exception>

namespace vantel {
namespace {

QString FileFailure(const QString& fileName, const QString& reason) {
    return QStringLiteral("Не удалось записать файл \"%1\": %2")
        .arg(QDir::toNativeSeparators(fileName), reason);
}

}  // namespace

QString AskExportFileName(QWidget* parent, const QString& title, const QString& objectName,
                          const QString& suggested) {
    QFileDialog ask(parent, title, QString(), QStringLiteral("Таблица CSV (*.csv);;Все файлы (*)"));
    ask.setObjectName(objectName);
    ask.setAcceptMode(QFileDialog::AcceptSave);
    ask.setFileMode(QFileDialog::AnyFile);
    // A name typed without an extension gets one: "cards" becomes "cards.csv".
    ask.setDefaultSuffix(QStringLiteral("csv"));
    ask.selectFile(suggested);
    if (ask.exec() != QDialog::Accepted || ask.selectedFiles().isEmpty()) {
        return {};
    }
    return ask.selectedFiles().constFirst();
}

ExportOutcome WriteCsvFile(const QString& fileName, QChar separator,
                           const std::function<ExportOutcome(CsvTable& table)>& write) {
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        return {ExportEnd::Failed, FileFailure(fileName, file.errorString())};
    }
    CsvTable table(file, separator);
    ExportOutcome outcome;
    try {
        outcome = write(table);
    } catch (const std::exception& e) {
        // An exception thrown while rows are produced ends here as a Failed outcome and does not
        // reach the caller.
        outcome = {ExportEnd::Failed, OperatorText(e)};
    }
    if (outcome.end != ExportEnd::Written) {
        file.cancelWriting();
        return outcome;
    }
    // Ok() is tested first, so a table with a failed write is never committed.
    if (!table.Ok() || !file.commit()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return {ExportEnd::Failed, FileFailure(fileName, reason)};
    }
    return {};
}

}  // namespace vantel
