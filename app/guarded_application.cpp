#include "app/guarded_application.h"

#include "store/store_error.h"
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
        QMessageBox::critical(activeWindow(), ApplicationTitle(), OperatorText(e));
    }
    return false;
}

}  // namespace vantel
