#pragma once

#include "ui/card_text.h"

#include <QString>
#include <cstdint>
#include <optional>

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

// Added to a register failure's text: the dialog stops taking cards.
inline QString CardWorkStoppedText() {
    return QStringLiteral(" Работа с картами остановлена: закройте окно и проверьте базу данных.");
}
// A register failure stays on screen until the operator has read it.
inline constexpr int kRegisterFailureMs = 60000;

// A card that was written but could not be entered in the register.
inline QString CardNotRegisteredText(std::int64_t serial, std::optional<std::int64_t> number) {
    QString text = QStringLiteral("Внимание! Карта записана, но не внесена в БД: серийный номер ") +
                   HexCardText(static_cast<std::uint64_t>(serial));
    if (number) {
        text += QStringLiteral(", номер карты ") +
                HexCardText(static_cast<std::uint64_t>(*number) & 0xFFFFFFFF);
    }
    return text + QLatin1Char('.') + CardWorkStoppedText();
}

}  // namespace vantel
