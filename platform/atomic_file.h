#pragma once

#include <QByteArray>
#include <QString>

namespace vantel {

// Replaces the file at path with contents: written to a file beside it, then renamed over it.
bool WriteFileAtomically(const QString& path, const QByteArray& contents, QString* error);

}  // namespace vantel
