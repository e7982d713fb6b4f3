#pragma once

#include "app/csv_export_file.h"

#include <QString>
#include <functional>

class QWidget;

namespace vantel {

class MessageService;
class TCardsModel;
class TProfileDatabase;

// Writes the cards the page shows, in its order, to fileName as a CSV table under the regional
// list separator: the page's columns, then the card number and the serial in decimal. The file
// appears only whole: written aside and put in place at the end, so a cancelled or failed
// export leaves no part of one (and an older file as it was). progress(done) is asked after
// every block of lines; false cancels. The cards the page has still to list are listed first; a
// failure to read them throws StoreError.
ExportOutcome ExportCards(TCardsModel& model, TProfileDatabase& db, const QString& fileName,
                          const std::function<bool(int done)>& progress);

// "Экспорт...": asks where, lists the cards the page has still to list, then exports with a
// progress bar that can cancel it; a failure to write is shown in a box, one to read throws.
void ExportCardsPage(QWidget* parent, TCardsModel& model, TProfileDatabase& db,
                     MessageService& messages);

}  // namespace vantel
