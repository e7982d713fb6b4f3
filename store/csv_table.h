#pragma once

#include "store/regional_settings.h"

#include <QChar>
#include <QStringList>

class QIODevice;

namespace vantel {

// Rows of text fields as RFC 4180 comma-separated values: UTF-8 with a byte order mark (so
// spreadsheet programs read Cyrillic right), a field holding the separator, a quote, CR or LF
// quoted with its quotes doubled, every line ended by CRLF. The device must be open for writing.
class CsvTable {
public:
    CsvTable(QIODevice& out, QChar separator);

    void WriteRow(const QStringList& fields);
    // False once a write has failed; later rows are then not written.
    bool Ok() const { return ok_; }

private:
    void Write(const QByteArray& bytes);

    QIODevice& out_;
    QChar separator_;
    bool ok_ = true;
};

// The list separator of the regional settings: what spreadsheets of that region split on.
QChar RegionalListSeparator(const RegionalSettings& regional);

}  // namespace vantel
