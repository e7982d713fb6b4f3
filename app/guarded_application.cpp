#include "app/guarded_application.h"

#include "ui/message_service.h"

#include <QMessageBox>
#include <cstdio>
#include <exception>

namespace vantel {

bool TGuardedApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vantel: %s\n", e.what());
        QMessageBox::critical(activeWindow(), ApplicationTitle(), QString::fromUtf8(e.what()));
    }
    return false;
}

}  // namespace vantel
