#pragma once

#include "store/store_notifier.h"
#include "ui/message_service.h"

#include <cstdio>

namespace vantel::bench {

// A bench must not stop at a box: what the store would tell the user goes to stderr, counted.
class CountingNotifier : public StoreNotifier {
public:
    void ShowPlainMessage(const QString& text) override {
        std::fprintf(stderr, "store: %s\n", qPrintable(text));
        ++count;
    }
    int count = 0;
};

// The same for the program's message boxes, each answered with OK.
class CountingMessages : public MessageService {
public:
    QMessageBox::StandardButton Show(const Box& box) override {
        std::fprintf(stderr, "box: %s\n", qPrintable(box.text));
        ++count;
        return QMessageBox::Ok;
    }
    int count = 0;
};

}  // namespace vantel::bench
