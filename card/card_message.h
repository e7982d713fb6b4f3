#pragma once

#include <QEvent>
#include <QtGlobal>
#include <cstdint>

namespace vantel {

// Notifications the card worker posts to the window that armed it.
inline constexpr std::uint32_t CARD_DETECTED = 0x401;
inline constexpr std::uint32_t CARD_PROCESSED = 0x402;
inline constexpr std::uint32_t CARD_PROCESS_ERROR = 0x403;
inline constexpr std::uint32_t CARD_WRITE_ERROR = 0x405;
inline constexpr std::uint32_t CARD_READ_ERROR = 0x406;

// One event type carries every card message: its number and its wParam.
class TCardMessageEvent final : public QEvent {
public:
    TCardMessageEvent(std::uint32_t message, quintptr wParam);

    static QEvent::Type EventType();

    std::uint32_t Message() const { return message_; }
    quintptr WParam() const { return wParam_; }

private:
    std::uint32_t message_;
    quintptr wParam_;
};

}  // namespace vantel
