#pragma once

#include "card/card_numbering.h"
#include "card/card_operations.h"
#include "card/reader_library.h"
#include "ui/card_text.h"

#include <QString>
#include <QStringList>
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
// The same when only the register's server did not answer (`why` says so): the dialog goes on
// once it does.
inline QString CardWorkWaitsText(const QString& why) {
    return QLatin1Char(' ') + why +
           QStringLiteral(
               " Работа с картами остановлена: нажмите \"Повторить\", когда сервер "
               "реестра снова ответит.");
}
inline QString CardWorkStoppedText(const TNumberingStep& step) {
    return step.ServerLost ? CardWorkWaitsText(step.Failure) : CardWorkStoppedText();
}
// A register failure stays on screen until the operator has read it.
inline constexpr int kRegisterFailureMs = 60000;

// A card that was written but could not be entered in the register (step: why not).
inline QString CardNotRegisteredText(std::int64_t serial, std::optional<std::int64_t> number,
                                     const TNumberingStep& step = {}) {
    QString text = QStringLiteral("Внимание! Карта записана, но не внесена в БД: серийный номер ") +
                   HexCardText(static_cast<std::uint64_t>(serial));
    if (number) {
        text += QStringLiteral(", номер карты ") +
                HexCardText(static_cast<std::uint64_t>(*number) & 0xFFFFFFFF);
    }
    return text + QLatin1Char('.') + CardWorkStoppedText(step);
}

// The register refused a card's row.
inline QString CardRegisterFailureText() {
    return QStringLiteral("Ошибка при записи в базу данных карт.");
}

// The journal refused an outcome's row.
inline QString JournalFailureText() {
    return QStringLiteral("Ошибка при записи в журнал операций с картами.");
}

// The register gave no number for the next card: no card is written until it does.
inline QString NumberNotClaimedText(const QString& failure) {
    QString text = QStringLiteral("Внимание! Номер для следующей карты не получен из БД.");
    if (!failure.isEmpty()) {
        text += QLatin1Char(' ') + failure;
    }
    return text + QStringLiteral(
                      " Карты не записываются: нажмите \"Повторить\", когда БД будет доступна.");
}

// A card that answered its writes as done but did not prove them when read back: what it did
// not prove, what the register did about it, and that the card must be looked at.
inline QString CardNotVerifiedText(const TReadBackFault& fault, const QString& inRegister) {
    const QString sector = QString::number(fault.Block / 4);
    const QString block = QString::number(fault.Block);
    QString what;
    switch (fault.What) {
        case TReadBackFault::Check::Opens:
            what = QStringLiteral("сектор %1 не открывается %2")
                       .arg(sector, fault.TransportKey ? QStringLiteral("транспортным ключом A")
                                    : fault.KeyType == TReaderLibrary::kAuthKeyB
                                        ? QStringLiteral("новым ключом B")
                                        : QStringLiteral("новым ключом A"));
            break;
        case TReadBackFault::Check::Reads:
            what = QStringLiteral("блок %1 не читается").arg(block);
            break;
        case TReadBackFault::Check::Holds:
            what = QStringLiteral("в блоке %1 не то, что записано").arg(block);
            break;
        case TReadBackFault::Check::AccessBits: {
            QStringList bytes;
            for (const std::uint8_t b : fault.AccessBytes) {
                bytes << QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
            }
            what = QStringLiteral("биты доступа блока %1 не %2").arg(block, bytes.join(' '));
            break;
        }
    }
    const QString check =
        QStringLiteral(" Не выдавайте карту, пока она не проверена командой «Проверить карту».");
    if (fault.CardLeft) {
        return QStringLiteral(
                   "Внимание! Карта убрана со считывателя, прежде чем запись на нее "
                   "подтвердилась. ") +
               inRegister + check;
    }
    return QStringLiteral("Внимание! Запись на карту не подтвердилась: ") + what +
           QStringLiteral(". ") + inRegister + check;
}
inline constexpr int kCardNotVerifiedMs = 10000;

inline QString NotEnteredInRegisterText() {
    return QStringLiteral("Карта не внесена в БД.");
}

// What a new or master card that failed tells the operator, and for how long.
struct TCardFailureMessage {
    QString Text;
    int DisplayMs = 0;
};
inline TCardFailureMessage WrittenCardFailure(const TCardWrites& writes) {
    if (writes.ReadBack) {
        return {CardNotVerifiedText(*writes.ReadBack, NotEnteredInRegisterText()),
                kCardNotVerifiedMs};
    }
    return {CardWriteErrorText(), kCardWriteErrorMs};
}

}  // namespace vantel
