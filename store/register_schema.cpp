/*
 * Describes the register's tables as data and checks an opened register against that description.
 * RegisterTables is the single list that the column check here and the register copy both work
 * from. CheckRegisterColumns asks the connection for each table's declared columns, ColumnFault
 * compares them through Holds, and the first difference ends the check with a StoreError. Back
 * ends supply their columns through ReadDeclaredColumns, which leaves the reading of type names to
 * a function they pass in.
 */
#include "store/register_schema.h"

#include "store/store_connection.h"
#include "store/store_error.h"

#include <algorithm>

namespace vantel {
namespace {

using Kind = RegisterTable::Kind;
using Type = DeclaredColumn::Type;

// Whether a column declared so holds what the program keeps in it: a number in a column at
// least as wide, a text in a text column.
bool Holds(Type declared, Kind needed) {
    // A wider column is fine, a narrower one is not: card number 4294967295 would not fit a 32-bit
    // column. A column of type Other holds nothing the program needs.
    switch (needed) {
        case Kind::Int32:
            return declared == Type::Int32 || declared == Type::Int64;
        case Kind::Int64:
            return declared == Type::Int64;
        case Kind::Text:
        case Kind::KeyData:
            return declared == Type::Text;
    }
    return false;
}

// The wording for the operator's message; key data are stored as text, so both kinds read the
// same.
QString KindText(Kind kind) {
    switch (kind) {
        case Kind::Int32:
            return QStringLiteral("целое число");
        case Kind::Int64:
            return QStringLiteral("64-битное целое число");
        case Kind::Text:
        case Kind::KeyData:
            return QStringLiteral("текст");
    }
    return {};
}

// What is wrong with a table's columns, in words; empty when nothing is.
QString ColumnFault(const RegisterTable& table, const std::vector<DeclaredColumn>& columns) {
    // Goes through the needed columns, not the declared ones, so additional columns in a register
    // are accepted.
    for (const RegisterTable::Column& needed : table.columns) {
        const auto found = std::find_if(columns.begin(), columns.end(), [&](const auto& c) {
            // Case is ignored because PostgreSQL folds unquoted names to lower case: id_prof there
            // is ID_PROF here.
            return c.name.compare(needed.name, Qt::CaseInsensitive) == 0;
        });
        if (found == columns.end()) {
            return QStringLiteral("в таблице %1 нет столбца %2")
                .arg(QLatin1String(table.name), QLatin1String(needed.name));
        }
        if (!Holds(found->type, needed.kind)) {
            return QStringLiteral("столбец %1 таблицы %2 имеет тип %3, а нужен %4")
                .arg(QLatin1String(needed.name), QLatin1String(table.name),
                     found->declared.isEmpty() ? QStringLiteral("(не указан)")
                                               : QString::fromUtf8(found->declared),
                     KindText(needed.kind));
        }
    }
    return {};
}

}  // namespace

// The order inside each entry matters. The first keyColumns columns form the row's key and the
// sort order, and in Profiles the id and caption must stay first, because the key data code reads
// them by position. The list is built once on first use, so references to it stay valid between
// calls.
const std::vector<RegisterTable>& RegisterTables() {
    static const std::vector<RegisterTable> tables{
        {"Profiles",
         {{"ID_PROF", Kind::Int32},
          {"CAPTION", Kind::Text},
          {"PREV_PROF_ID", Kind::Int32},
          {"MODIF_DATE", Kind::Text},
          {"KEYDATA", Kind::KeyData},
          {"USE_ORIG_CARD_ID", Kind::Int32},
          {"PROTECTED", Kind::Int32}},
         1,
         true},
        {"Cards",
         {{"ID_CARD", Kind::Int64},
          {"CARD_DATE", Kind::Text},
          {"PROF_ID", Kind::Int32},
          {"SERIAL", Kind::Int64},
          {"CARD_NUM", Kind::Int64},
          {"MASTER", Kind::Int32}},
         1,
         true},
        {"CardClaims",
         {{"CARD_NUM", Kind::Int64},
          {"SECTOR", Kind::Int32},
          {"SERIAL", Kind::Int64},
          {"CLAIM_DATE", Kind::Text},
          {"STATION", Kind::Text}},
         2,
         false},
        {"CardJournal",
         {{"ID_ENTRY", Kind::Int64},
          {"ENTRY_TIME", Kind::Text},
          {"OS_USER", Kind::Text},
          {"HOST", Kind::Text},
          {"OPERATION", Kind::Text},
          {"SOURCE_PROF_ID", Kind::Int32},
          {"SOURCE_CAPTION", Kind::Text},
          {"TARGET_PROF_ID", Kind::Int32},
          {"TARGET_CAPTION", Kind::Text},
          {"SERIAL", Kind::Int64},
          {"CARD_NUM", Kind::Int64},
          {"RESULT", Kind::Text}},
         1,
         false},
    };
    return tables;
}

std::vector<DeclaredColumn> ReadDeclaredColumns(StoreStatement& q,
                                                DeclaredColumn::Type (*typeOf)(const QByteArray&)) {
    std::vector<DeclaredColumn> columns;
    while (q.Step()) {
        // The declared name is kept beside the derived type, so that a fault can quote what the
        // register really says.
        const QByteArray declared = q.Text(1);
        columns.push_back({q.Text(0), typeOf(declared), declared});
    }
    return columns;
}

void CheckRegisterColumns(StoreConnection& db, const QString& registerName) {
    for (const RegisterTable& table : RegisterTables()) {
        // An empty result is taken as a table that is not there and is passed over, so an older
        // file without CardClaims or CardJournal is not refused here.
        const std::vector<DeclaredColumn> columns = db.ColumnsOf(table.name);
        if (columns.empty()) {
            continue;  // no such table
        }
        const QString fault = ColumnFault(table, columns);
        if (fault.isEmpty()) {
            continue;
        }
        // The remedy differs: a shared register can be upgraded on its server, while a file with
        // wrong columns is reported as foreign or damaged.
        const QString text =
            db.IsShared() ? QStringLiteral(
                                "Реестр \"%1\" не подходит этой версии программы: %2.\n"
                                "Обновите его на сервере: scripts/postgres-register.sh --upgrade")
                                .arg(registerName, fault)
                          : QStringLiteral(
                                "Файл \"%1\" не является базой данных этой программы или "
                                "поврежден: %2.")
                                .arg(registerName, fault);
        throw StoreError(StoreFailure::General, text, text);
    }
}

}  // namespace vantel
