#pragma once

#include "store/store_connection.h"

#include <QPointer>
#include <QStatusBar>

namespace vantel {

// Shows that the program waits for the register's server: a wait cursor and a line in the
// status bar, painted at once, since the window's own events wait as well.
class TServerWaitLine {
public:
    explicit TServerWaitLine(QStatusBar* statusBar) : statusBar_(statusBar) {}
    ~TServerWaitLine();
    TServerWaitLine(const TServerWaitLine&) = delete;
    TServerWaitLine& operator=(const TServerWaitLine&) = delete;

    void Show(const StoreWait& wait);

private:
    void End();

    QPointer<QStatusBar> statusBar_;
    bool shown_ = false;
};

}  // namespace vantel
