#include "ui/server_wait_line.h"

#include <QApplication>
#include <QThread>

namespace vantel {

namespace {

QString ServerWaitText(const StoreWait& wait) {
    const auto seconds = [](std::chrono::milliseconds ms) {
        return QString::number(std::chrono::ceil<std::chrono::seconds>(ms).count());
    };
    return QStringLiteral("Сервер реестра не отвечает: ожидание %1 с из %2…")
        .arg(seconds(wait.waited), seconds(wait.bound));
}

}  // namespace

TServerWaitLine::~TServerWaitLine() {
    End();
}

void TServerWaitLine::Show(const StoreWait& wait) {
    // The card worker may wait too; only the window's own thread may touch it.
    if (QThread::currentThread() != qApp->thread()) {
        return;
    }
    if (!wait.waiting) {
        End();
        return;
    }
    if (!shown_) {
        shown_ = true;
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    if (statusBar_) {
        statusBar_->showMessage(ServerWaitText(wait));
        statusBar_->repaint();
    }
}

void TServerWaitLine::End() {
    if (!shown_) {
        return;
    }
    shown_ = false;
    QApplication::restoreOverrideCursor();
    if (statusBar_) {
        statusBar_->clearMessage();
    }
}

}  // namespace vantel
