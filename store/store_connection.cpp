/*
 * Runs one-off statements and finds result columns by name, both through a StoreCursor.
 */
#include "store/store_connection.h"

#include "store/store_error.h"

namespace vantel {

void StoreConnection::Execute(const char* sql) {
    StoreStatement(*this, sql).Execute();
}

int StoreStatement::ColumnIndex(const char* name) const {
    const QByteArray wanted(name);
    const int n = rows_->ColumnCount();
    for (int i = 0; i < n; ++i) {
        // The first match wins: with columns id and ID, either name gives the lower index.
        if (rows_->ColumnName(i).compare(wanted, Qt::CaseInsensitive) == 0) {
            return i;
        }
    }
    throw StoreError(QStringLiteral("Field '%1' not found").arg(QString::fromUtf8(name)));
}

}  // namespace vantel
