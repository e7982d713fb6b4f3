#pragma once

#include <QChar>
#include <QString>
#include <functional>

class QWidget;

namespace vantel {

class CsvTable;

// How an export ended.
enum class ExportEnd { Written, Cancelled, Failed };
struct ExportOutcome {
    ExportEnd end = ExportEnd::Written;
    QString failure;  // what failed, for the operator
};

// Asks where to write a CSV table, offering suggested; empty when the operator cancels.
QString AskExportFileName(QWidget* parent, const QString& title, const QString& objectName,
                          const QString& suggested);

// Writes fileName as a CSV table whose rows come from write. The file appears only whole:
// written aside and put in place at the end, so a cancelled or failed export (write's outcome,
// a failure it throws, or a failed write of the file) leaves no part of one and an older file
// as it was.
ExportOutcome WriteCsvFile(const QString& fileName, QChar separator,
                           const std::function<ExportOutcome(CsvTable& table)>& write);

}  // namespace vantel
