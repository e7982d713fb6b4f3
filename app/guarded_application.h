#pragma once

#include <QApplication>

namespace vantel {

// The application object of the program: a failure that escapes any event handler is shown
// to the operator and the program goes on, instead of ending it with the work under way.
class TGuardedApplication final : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace vantel
