#pragma once

#include "store/date_text.h"

#include <QByteArrayView>
#include <cstdint>

namespace vantel {

class StoreStatement;

// What the list views read from a column, as they always read it.
struct Int64Text {
    std::int64_t value = 0;
    bool ok = false;
};

// Decimal with an optional sign. On failure the value is what the digits before the offending
// character make, 0 when there are none.
Int64Text ReadInt64(QByteArrayView text);

// A stored integer is its own value; anything else is read as text. text is set to the text
// read (valid until the statement steps again).
Int64Text ReadInt64Column(const StoreStatement& q, int column, QByteArrayView& text);

// A date text in the register's form; one that does not read is the current moment.
double ReadDate(QByteArrayView text, const DateTextForm& form);

}  // namespace vantel
