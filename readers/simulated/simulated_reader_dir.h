#pragma once

#include <QString>

namespace vantel {

// The simulated reader's state folder inside a program folder, shared with vantel-vcard.
QString SimulatedReaderDir(const QString& directory);

}  // namespace vantel
