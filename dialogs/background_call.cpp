#include "dialogs/background_call.h"

#include <QEventLoop>
#include <exception>

namespace vantel {

TBackgroundCall::TBackgroundCall() {
    context_.moveToThread(&thread_);
    thread_.start();
}

TBackgroundCall::~TBackgroundCall() {
    thread_.quit();
    thread_.wait();
}

void TBackgroundCall::Run(const std::function<void()>& fn) {
    QEventLoop loop;
    std::exception_ptr failure;
    QMetaObject::invokeMethod(
        &context_,
        [&] {
            try {
                fn();
            } catch (...) {
                failure = std::current_exception();
            }
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    loop.exec();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

}  // namespace vantel
