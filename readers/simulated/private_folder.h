#pragma once

#include <QString>

namespace vantel {

// The simulated reader keeps key material and card images: its folders are owner-only
// (0700) and its files owner-only (0600), like the database.

// Creates the folder (and missing parents) when absent, the folder itself owner-only. An
// existing folder is left as it is: it may be one the user named.
bool EnsurePrivateFolder(const QString& path, QString* error = nullptr);
// Takes the group's and others' rights away from an existing file or folder of the reader's
// own, such as one readable by others. A symbolic link, or anything but a regular file or a
// folder, is left as it is.
void MakeOwnerOnly(const QString& path);

}  // namespace vantel
