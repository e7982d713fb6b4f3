/*
 * Pins down the exact bytes a CsvTable puts on its device: a UTF-8 mark, then rows whose fields
 * are quoted only where needed. Most cases go through a helper that writes rows into a memory
 * buffer and returns the raw bytes. A refused write and the choice of list separator are tested
 * directly.
 */
#include "store/csv_table.h"

#include <gtest/gtest.h>
#include <QBuffer>

namespace vantel {
namespace {

QByteArray Written(const QList<QStringList>& rows, QChar separator) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    CsvTable table(buffer, separator);
    for (const QStringList& row : rows) {
        table.WriteRow(row);
    }
    EXPECT_TRUE(table.Ok());
    return buffer.data();
}

TEST(CsvTable, QuotesOnlyWhatNeedsIt) {
    struct Case {
        QString field;
        QChar separator;
        QByteArray written;
    };
    const Case cases[] = {
        {"plain", u';', "plain"},
        {"", u';', ""},
        {"a;b", u';', "\"a;b\""},
        {"a,b", u';', "a,b"},  // not this table's separator
        {"a,b", u',', "\"a,b\""},
        {"say \"hi\"", u',', "\"say \"\"hi\"\"\""},
        {"two\nlines", u',', "\"two\nlines\""},
        {"cr\r", u',', "\"cr\r\""},
        {"Офис \"Юг\"; 2", u';', "\"Офис \"\"Юг\"\"; 2\""},
    };
    for (const Case& c : cases) {
        // The second field shows that the separator after a quoted field stays outside the quotes:
        // a;b comes out as "a;b";x.
        EXPECT_EQ(Written({{c.field, "x"}}, c.separator),
                  "\xEF\xBB\xBF" + c.written + QByteArray(1, char(c.separator.unicode())) + "x\r\n")
            << c.field.toStdString();
    }
}

TEST(CsvTable, MarkFirstAndEveryLineEndedByCrLf) {
    EXPECT_EQ(Written({}, u','), "\xEF\xBB\xBF");
    // The empty row in the middle still gives a line, a bare CR LF.
    EXPECT_EQ(Written({{"1", "2"}, {}, {"3"}}, u','),
              "\xEF\xBB\xBF"
              "1,2\r\n\r\n3\r\n");
}

TEST(CsvTable, AFailedWriteIsToldAndEndsTheTable) {
    QBuffer readOnly;
    readOnly.open(QIODevice::ReadOnly);
    CsvTable table(readOnly, u',');
    table.WriteRow({"a"});
    EXPECT_FALSE(table.Ok());
}

TEST(CsvTable, ListSeparatorGoesWithTheDecimalSeparator) {
    RegionalSettings regional;
    regional.decimalSeparator = u',';
    // With a decimal comma, a comma between fields would split a number such as 1,5.
    EXPECT_EQ(RegionalListSeparator(regional), u';');
    regional.decimalSeparator = u'.';
    EXPECT_EQ(RegionalListSeparator(regional), u',');
    regional.listSeparator = u'\t';  // the system's own choice wins
    EXPECT_EQ(RegionalListSeparator(regional), u'\t');
}

}  // namespace
}  // namespace vantel
