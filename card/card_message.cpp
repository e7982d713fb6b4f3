#include "card/card_message.h"

namespace vantel {

TCardMessageEvent::TCardMessageEvent(std::uint32_t message, quintptr wParam)
    : QEvent(EventType()), message_(message), wParam_(wParam) {}

QEvent::Type TCardMessageEvent::EventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

}  // namespace vantel
