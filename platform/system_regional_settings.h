#pragma once

#include "store/regional_settings.h"

#include <QLocale>

namespace vantel {

// The regional settings of the running system, as the store and the list views want them.
RegionalSettings SystemRegionalSettings(const QLocale& locale = QLocale::system());

}  // namespace vantel
