#include "app/cards_export.h"

#include "app/list_models.h"
#include "store/csv_table.h"
#include "store/profile_database.h"
#include "ui/message_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QProgressDialog>
#include <QSaveFile>
#include <span>

namespace vantel {
namespace {

// Lines read and written at a time: each read is one short statement.
constexpr std::size_t kExportBlock = 4096;

QString FileFailure(const QString& fileName, const QString& reason) {
    return QStringLiteral("Не удалось записать файл \"%1\": %2")
        .arg(QDir::toNativeSeparators(fileName), reason);
}

}  // namespace

ExportOutcome ExportCards(const TCardsModel& model, TProfileDatabase& db, const QString& fileName,
                          const std::function<bool(int done)>& progress) {
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        return {ExportEnd::Failed, FileFailure(fileName, file.errorString())};
    }
    CsvTable table(file, RegionalListSeparator(db.Regional()));
    table.WriteRow(TCardsModel::Headers() +
                   QStringList{QStringLiteral("Номер карты (десятичный)"),
                               QStringLiteral("Серийный номер (десятичный)")});
    // A copy: a search that ends while the window keeps working must not change the list.
    const CardIds ids = model.Shown();
    for (std::size_t first = 0; first < ids.size() && table.Ok(); first += kExportBlock) {
        const std::size_t count = std::min(kExportBlock, ids.size() - first);
        std::vector<CardLine> lines;
        try {
            lines = ReadCardLines(db, std::span(ids).subspan(first, count));
        } catch (const std::exception& e) {
            file.cancelWriting();
            return {ExportEnd::Failed, QString::fromUtf8(e.what())};
        }
        for (std::size_t i = 0; i < count; ++i) {
            const CardLine& line = lines[i];
            QStringList fields = model.Texts(static_cast<int>(first + i), line);
            if (line.gone) {
                fields << QString() << QString();
            } else {
                fields << QString::number(line.number)
                       << QString::number(static_cast<std::uint64_t>(line.serial));
            }
            table.WriteRow(fields);
        }
        if (!progress(static_cast<int>(first + count))) {
            file.cancelWriting();
            return {ExportEnd::Cancelled, {}};
        }
    }
    if (!table.Ok() || !file.commit()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return {ExportEnd::Failed, FileFailure(fileName, reason)};
    }
    return {};
}

void ExportCardsPage(QWidget* parent, const TCardsModel& model, TProfileDatabase& db,
                     MessageService& messages) {
    QFileDialog ask(parent, QStringLiteral("Экспорт карт"), QString(),
                    QStringLiteral("Таблица CSV (*.csv);;Все файлы (*)"));
    ask.setObjectName(QStringLiteral("dlgExportFile"));
    ask.setAcceptMode(QFileDialog::AcceptSave);
    ask.setFileMode(QFileDialog::AnyFile);
    ask.setDefaultSuffix(QStringLiteral("csv"));
    ask.selectFile(QStringLiteral("cards.csv"));
    if (ask.exec() != QDialog::Accepted || ask.selectedFiles().isEmpty()) {
        return;
    }
    const QString fileName = ask.selectedFiles().constFirst();

    const int total = static_cast<int>(model.Shown().size());
    QProgressDialog bar(QStringLiteral("Экспорт карт..."), QStringLiteral("Отмена"), 0, total,
                        parent);
    bar.setObjectName(QStringLiteral("dlgExportProgress"));
    bar.setWindowTitle(QStringLiteral("Экспорт карт"));
    bar.setWindowModality(Qt::WindowModal);
    bar.setMinimumDuration(500);
    bar.setAutoClose(false);
    bar.setAutoReset(false);
    bar.setValue(0);
    const ExportOutcome outcome = ExportCards(model, db, fileName, [&bar](int done) {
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
