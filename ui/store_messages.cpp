#include "ui/store_messages.h"

#include <QCoreApplication>
#include <QThread>

namespace vantel {

// A store write may run off the user-interface thread (so a slow disk sync does not freeze a
// window); its box is still shown there, and the write waits for the answer.
void StoreMessages::ShowPlainMessage(const QString& text) {
    QCoreApplication* application = QCoreApplication::instance();
    if (application && QThread::currentThread() != application->thread()) {
        QMetaObject::invokeMethod(
            application, [this, &text] { messages_.ShowPlain(text); },
            Qt::BlockingQueuedConnection);
        return;
    }
    messages_.ShowPlain(text);
}

}  // namespace vantel
