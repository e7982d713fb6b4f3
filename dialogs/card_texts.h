#pragma once

#include <QString>

namespace vantel {

// Outcome texts shared by the card dialogs, with their display times.
inline QString CardDetectedText() {
    return QStringLiteral(
        "Внимание! В поле считывателя обнаружена карта. Во избежании случайной записи, она "
        "деактивирована. Если вы хотите использовать ее, карту необходимо вторично поднести к "
        "считывателю.");
}
inline constexpr int kCardDetectedMs = 10000;

inline QString CardWriteErrorText() {
    return QStringLiteral(
        "Внимание! Произошла ошибка записи карты. Возможно, коды доступа карты не совпадают с "
        "указанными в профиле, или произошла другая непредвиденная ошибка.");
}
inline constexpr int kCardWriteErrorMs = 5000;

inline QString CardInitialisedText() {
    return QStringLiteral("Карта успешно инициализирована.");
}
inline constexpr int kCardInitialisedMs = 2000;

}  // namespace vantel
