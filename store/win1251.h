#pragma once

#include <QByteArray>
#include <QString>

namespace vantel {

// Windows-1251, one byte per character. A character outside the code page becomes '?'.
QByteArray ToWindows1251(const QString& text);
QString FromWindows1251(const QByteArray& bytes);

}  // namespace vantel
