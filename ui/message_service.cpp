#include "ui/message_service.h"

#include "store/store_error.h"

#include <QDebug>

namespace vantel {

QString ApplicationTitle() {
    return QStringLiteral("Vantel");
}

void MessageService::ShowError(const QString& text) {
    Show({nullptr, text, ApplicationTitle(), QMessageBox::Critical, QMessageBox::Ok});
}

void MessageService::ShowFailure(const std::exception& failure) {
    if (const auto* store = dynamic_cast<const StoreError*>(&failure);
        store != nullptr && store->Detail() != store->OperatorText()) {
        qWarning().noquote() << "vantel:" << store->Detail();
    }
    ShowError(OperatorText(failure));
}

void MessageService::ShowPlain(const QString& text, QWidget* owner) {
    Show({owner, text, ApplicationTitle(), QMessageBox::NoIcon, QMessageBox::Ok});
}

QMessageBox::StandardButton QtMessageService::Show(const Box& box) {
    QMessageBox message(box.icon, box.title, box.text, box.buttons, box.owner);
    return static_cast<QMessageBox::StandardButton>(message.exec());
}

}  // namespace vantel
