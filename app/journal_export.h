#pragma once

#include "app/csv_export_file.h"

#include <QString>

class QWidget;

namespace vantel {

class MessageService;
class TProfileDatabase;

// Writes the whole journal, oldest row first, to fileName as a CSV table under the regional
// list separator: the history panel's columns with the card's serial and the profiles' ids,
// and the moment as stored. The file appears only whole.
ExportOutcome ExportJournal(TProfileDatabase& db, const QString& fileName);

// "Экспорт журнала...": asks where, then exports; a failure is shown in a box.
void ExportJournalFile(QWidget* parent, TProfileDatabase& db, MessageService& messages);

}  // namespace vantel
