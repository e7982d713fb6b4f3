/*
 * Writes the cards listed on a page to a CSV file, block by block, so that a long list can show
 * progress and be cancelled. ExportCardsPage asks for the file name, sets up the progress bar and
 * calls ExportCards, which produces the rows inside WriteCsvFile. The answer of the progress
 * callback travels back as the export's outcome, and only a failed one is reported to the
 * operator.
 */
#include "app/cards_export.h"

#include "app/list_models.h"
#include "store/csv_table.h"
#include "store/profile_database.h"
#include "ui/message_service.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProgressDialog>
#include <span>

namespace vantel {
namespace {

// Lines read and written at a time: each read is one short statement.
constexpr std::size_t kExportBlock = 4096;

}  // namespace

ExportOutcome ExportCards(TCardsModel& model, TProfileDatabase& db, const QString& fileName,
                          const std::function<bool(int done)>& progress) {
    model.ListAll();
    return WriteCsvFile(fileName, RegionalListSeparator(db.Regional()), [&](CsvTable& table) {
        table.WriteRow(TCardsModel::Headers() +
                       QStringList{QStringLiteral("Номер карты (десятичный)"),
                                   QStringLiteral("Серийный номер (десятичный)")});
        // A copy: a search that ends while the window keeps working must not change the list.
        const CardIds ids = model.Shown();
        for (std::size_t first = 0; first < ids.size() && table.Ok(); first += kExportBlock) {
            // The last block may be shorter: 10000 cards are read as 4096, 4096 and 1808.
            const std::size_t count = std::min(kExportBlock, ids.size() - first);
            const std::vector<CardLine> lines =
                ReadCardLines(db, std::span(ids).subspan(first, count));
            for (std::size_t i = 0; i < count; ++i) {
                // Lines are paired with ids by position, so ReadCardLines has to give one line for
                // each id, in the order asked.
                const CardLine& line = lines[i];
                QStringList fields = model.Texts(static_cast<int>(first + i), line);
                if (line.gone) {
                    // Two empty fields keep the row as wide as the header.
                    fields << QString() << QString();
                } else {
                    // The cast writes the serial without a sign: -1 would come out as
                    // 18446744073709551615.
                    fields << QString::number(line.number)
                           << QString::number(static_cast<std::uint64_t>(line.serial));
                }
                table.WriteRow(fields);
            }
            // Also asked after the last block, so a cancel at that point still discards the file.
            if (!progress(static_cast<int>(first + count))) {
                return ExportOutcome{ExportEnd::Cancelled, {}};
            }
        }
        return ExportOutcome{};
    });
}

void ExportCardsPage(QWidget* parent, TCardsModel& model, TProfileDatabase& db,
                     MessageService& messages) {
    const QString fileName =
        AskExportFileName(parent, QStringLiteral("Экспорт карт"), QStringLiteral("dlgExportFile"),
                          QStringLiteral("cards.csv"));
    if (fileName.isEmpty()) {
        return;
    }

    model.ListAll();  // before the bar counts the lines
    const int total = static_cast<int>(model.Shown().size());
    QProgressDialog bar(QStringLiteral("Экспорт карт..."), QStringLiteral("Отмена"), 0, total,
                        parent);
    bar.setObjectName(QStringLiteral("dlgExportProgress"));
    bar.setWindowTitle(QStringLiteral("Экспорт карт"));
    bar.setWindowModality(Qt::WindowModal);
    bar.setMinimumDuration(500);
    // Reaching the last line must not reset or hide the bar, as the file is put in place only
    // after that.
    bar.setAutoClose(false);
    bar.setAutoReset(false);
    bar.setValue(0);
    const ExportOutcome outcome = ExportCards(model, db, fileName, [&bar](int done) {
        // While a modal bar is visible, setValue handles pending events itself, including a click
        // on its button; wasCanceled is therefore read last.
        bar.setValue(done);
        // The window keeps painting before the bar shows; the bar's own button cancels.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        return !bar.wasCanceled();
    });
    bar.close();
    if (outcome.end == ExportEnd::Failed) {
        messages.Show({parent, outcome.failure, QStringLiteral("Экспорт карт"),
                       QMessageBox::Critical, QMessageBox::Ok});
    }
}

}  // namespace vantel
