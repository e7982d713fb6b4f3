/*
 * Builds separated text rows in memory and hands each to the device in one write. The constructor
 * already writes, so the device has to be open before the object is made. The first failed write
 * turns off all later output for the object's lifetime.
 */
#include "store/csv_table.h"

#include <QIODevice>

namespace vantel {
namespace {

bool NeedsQuotes(const QString& field, QChar separator) {
    for (const QChar c : field) {
        // Only the separator in use matters: with ';' a field such as 1,5 stays unquoted.
        if (c == separator || c == u'"' || c == u'\r' || c == u'\n') {
            return true;
        }
    }
    return false;
}

}  // namespace

CsvTable::CsvTable(QIODevice& out, QChar separator) : out_(out), separator_(separator) {
    Write(QByteArrayLiteral("\xEF\xBB\xBF"));
}

void CsvTable::WriteRow(const QStringList& fields) {
    if (!ok_) {
        return;
    }
    QString line;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            line += separator_;
        }
        const QString& field = fields.at(i);
        if (NeedsQuotes(field, separator_)) {
            line += u'"';
            // Works on a copy, as the caller's list is const: a"b goes out as "a""b".
            line += QString(field).replace(u'"', QStringLiteral("\"\""));
            line += u'"';
        } else {
            line += field;
        }
    }
    line += QLatin1String("\r\n");
    Write(line.toUtf8());
}

void CsvTable::Write(const QByteArray& bytes) {
    // A short count is a failure too, so nothing is appended after a row that was cut off.
    if (ok_ && out_.write(bytes) != bytes.size()) {
        ok_ = false;
    }
}

QChar RegionalListSeparator(const RegionalSettings& regional) {
    if (!regional.listSeparator.isNull()) {
        return regional.listSeparator;
    }
    // Where the comma marks decimals it cannot also split fields, so the semicolon takes over.
    return regional.decimalSeparator == u',' ? QLatin1Char(';') : QLatin1Char(',');
}

}  // namespace vantel
