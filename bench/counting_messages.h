#pragma once

#include "ui/message_service.h"

#include <cstdio>

namespace vantel::bench {

// A bench must not stop at a box: the program's message boxes go to stderr, counted, each
// answered with OK.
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
