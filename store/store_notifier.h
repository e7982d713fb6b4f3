#pragma once

#include <QString>

namespace vantel {

// What the store must tell the user, shown by the GUI as a plain box with the
// application's title and an OK button.
class StoreNotifier {
public:
    virtual ~StoreNotifier() = default;
    virtual void ShowPlainMessage(const QString& text) = 0;
};

}  // namespace vantel
