#pragma once

#include "card/card_message.h"
#include "dialogs/card_dialog_frame.h"
#include "dialogs/search_animation.h"

#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QMetaObject>
#include <QTimer>
#include <cstdint>

namespace vantel::testing {

// The parts of the card dialogs' shared frame a test looks at, by their object names.
inline QLabel* Msg(QDialog& dialog) {
    return dialog.findChild<QLabel*>(QStringLiteral("lblMsg"));
}
inline QTimer* MsgTimer(QDialog& dialog) {
    return dialog.findChild<QTimer*>(QStringLiteral("Timer"));
}
inline TSearchAnimation* Animation(QDialog& dialog) {
    return dialog.findChild<TSearchAnimation*>(QStringLiteral("anmSearching"));
}
inline bool AnimationRunning(QDialog& dialog) {
    const TSearchAnimation* animation = Animation(dialog);
    return animation != nullptr && animation->Running();
}

// Ends the message's display time as the timer would.
inline void EndMessageTime(QDialog& dialog) {
    QMetaObject::invokeMethod(MsgTimer(dialog), "timeout");
}

// Delivers a worker message to the dialog now, as the event loop would; without a job id, as
// an outcome of the job the dialog armed last.
inline void Deliver(QObject* to, std::uint32_t message, TCardOutcome outcome = {}) {
    if (const auto* frame = qobject_cast<const TCardDialogFrame*>(to);
        frame != nullptr && outcome.JobId == 0) {
        outcome.JobId = frame->JobId();
    }
    QCoreApplication::postEvent(to, new TCardMessageEvent(message, 0, outcome));
    QCoreApplication::sendPostedEvents(to);
}

}  // namespace vantel::testing
