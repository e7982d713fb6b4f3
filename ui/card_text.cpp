#include "ui/card_text.h"

namespace vantel {

QString HexCardText(std::uint64_t value) {
    return QStringLiteral("0x") +
           QString::number(value, 16).toUpper().rightJustified(14, QLatin1Char('0'));
}

}  // namespace vantel
