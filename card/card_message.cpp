#include "card/card_message.h"

#include <utility>

namespace vantel {

TCardMessageEvent::TCardMessageEvent(std::uint32_t message, quintptr wParam, TCardOutcome outcome)
    : QEvent(EventType()), message_(message), wParam_(wParam), outcome_(std::move(outcome)) {}

QEvent::Type TCardMessageEvent::EventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

}  // namespace vantel
