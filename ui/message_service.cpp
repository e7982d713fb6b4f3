#include "ui/message_service.h"

#include "store/store_error.h"

#include <QAbstractButton>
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
    for (auto b = box.buttonTexts.cbegin(); b != box.buttonTexts.cend(); ++b) {
        if (QAbstractButton* button = message.button(b.key())) {
            button->setText(b.value());
            button->setAccessibleName(b.value());
        }
    }
    // A box whose buttons were renamed may have none that Escape would find by its role.
    if (!box.buttonTexts.isEmpty() && box.buttons.testFlag(QMessageBox::Ok)) {
        message.setEscapeButton(QMessageBox::Ok);
    }
    return static_cast<QMessageBox::StandardButton>(message.exec());
}

}  // namespace vantel
