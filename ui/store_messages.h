#pragma once

#include "store/store_notifier.h"
#include "ui/message_service.h"

namespace vantel {

// Shows what the store must tell the user as plain boxes of the message service.
class StoreMessages final : public StoreNotifier {
public:
    explicit StoreMessages(MessageService& messages) : messages_(messages) {}
    void ShowPlainMessage(const QString& text) override;

private:
    MessageService& messages_;
};

}  // namespace vantel
