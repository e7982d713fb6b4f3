#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace vantel {

// The reader back ends read their own files only when the path itself holds a regular file:
// a named pipe would hold the open (and the thread) until something writes to it, and a
// symbolic link would lead to a file that is not the reader's. Links are never followed.

enum class FileRefusal {
    None,
    Absent,      // nothing at the path
    Link,        // a symbolic link
    NotRegular,  // a named pipe, a socket, a device or a folder
    TooLarge,    // more bytes than the caller takes
    Unreadable,  // the system refused to open or read it
};

struct RegularFileRead {
    std::optional<QByteArray> contents;  // none when refused
    FileRefusal refusal = FileRefusal::None;
    unsigned fileType = 0;  // with NotRegular: the st_mode type bits
    qint64 maxSize = 0;     // with TooLarge: the limit
    QString systemError;    // with Unreadable: the system's words
};

// The whole file when it is a regular file of at most maxSize bytes. Never blocks on a pipe
// or a device and never follows a link, also when the path changes while it is read.
RegularFileRead ReadRegularFile(const QString& path, qint64 maxSize);

// Why the file was refused, as a clause to follow the file's name: in the operator's
// language (Russian), and in English for vantel-vcard.
QString RefusalForOperator(const RegularFileRead& read);
QString RefusalInEnglish(const RegularFileRead& read);

}  // namespace vantel
