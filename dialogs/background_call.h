#pragma once

#include <QObject>
#include <QThread>
#include <functional>

namespace vantel {

// Runs calls one at a time on a thread of its own while the calling user-interface thread
// keeps handling events, so a slow disk sync never freezes the window.
class TBackgroundCall {
public:
    TBackgroundCall();
    ~TBackgroundCall();
    TBackgroundCall(const TBackgroundCall&) = delete;
    TBackgroundCall& operator=(const TBackgroundCall&) = delete;

    // Returns once fn has run there; a failure out of fn is thrown here.
    void Run(const std::function<void()>& fn);

private:
    QThread thread_;
    QObject context_;  // lives in thread_; calls are queued to it
};

}  // namespace vantel
