#pragma once

#include <QString>
#include <cstdint>

namespace vantel {

// A card's serial or number as the cards page shows it: "0x" and at least 14 upper-case
// hexadecimal digits.
QString HexCardText(std::uint64_t value);

}  // namespace vantel
