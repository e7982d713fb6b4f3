#pragma once

#include "store/database_check.h"

#include <QString>

namespace vantel {

// What the operator reads about the check of a database file that failed, naming the file.
QString CheckFailureText(const DatabaseCheck& check, const QString& fileName);

// The rows of every table the check counted, one table a line.
QString TableRowsText(const DatabaseCheck& check);

}  // namespace vantel
