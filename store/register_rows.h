#pragma once

#include "store/register_schema.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <optional>
#include <vector>

namespace vantel {

class StoreStatement;

// Every column in key order, so that both back ends read the rows in the same order.
QByteArray SelectRowsText(const RegisterTable& table);
// A multi-row INSERT with bound parameters ?1 ... for rows rows.
QByteArray InsertRowsText(const RegisterTable& table, int rows);

// A value as it is bound: decimal text for an integer, nothing for NULL.
using BoundValue = std::optional<QByteArray>;

// The row q stands on as the target takes it: integers checked to be integers that fit their
// column, key data opened with the key and sealed for the row's id. Throws StoreError naming the
// row (and, for key data, the profile) when a value cannot go as stored.
std::vector<BoundValue> TargetValues(const RegisterTable& table, const StoreStatement& q,
                                     const QByteArray& installationKey);

// Adds the row q stands on to a table's checksum in a form that does not depend on the back end:
// integers as numbers, texts as stored, key data in their opened plain form.
void AddRowToChecksum(QCryptographicHash& sum, const RegisterTable& table, const StoreStatement& q,
                      const QByteArray& installationKey);

}  // namespace vantel
