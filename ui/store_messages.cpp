#include "ui/store_messages.h"

namespace vantel {

void StoreMessages::ShowPlainMessage(const QString& text) {
    messages_.ShowPlain(text);
}

}  // namespace vantel
