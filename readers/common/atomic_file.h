#pragma once

#include <QByteArray>
#include <QString>

namespace vantel {

// Replaces the file at path with contents: written to a file beside it, then renamed over it,
// so a reader in another process sees the old or the new contents, never a mix. The new
// file is owner-only (0600).
// With durable, the contents also reach the disk before the rename (slower: one sync).
bool WriteFileAtomically(const QString& path, const QByteArray& contents, QString* error,
                         bool durable = true);

}  // namespace vantel
