#pragma once

#include "ui/message_service.h"

#include <QList>
#include <deque>
#include <functional>

namespace vantel::testing {

// Keeps every box that would have been shown and answers as the test scripts it
// (No for a question, OK otherwise, when nothing is scripted).
class MessageRecorder final : public MessageService {
public:
    QMessageBox::StandardButton Show(const Box& box) override {
        boxes.append(box);
        if (onShow) {
            onShow(box);
        }
        if (!answers.empty()) {
            const auto answer = answers.front();
            answers.pop_front();
            return answer;
        }
        return box.buttons.testFlag(QMessageBox::No) ? QMessageBox::No : QMessageBox::Ok;
    }
    QStringList Texts() const {
        QStringList texts;
        for (const Box& b : boxes) {
            texts.append(b.text);
        }
        return texts;
    }

    QList<Box> boxes;
    std::deque<QMessageBox::StandardButton> answers;
    // Runs as each box comes up, before it is answered: what the answer meets may change.
    std::function<void(const Box&)> onShow;
};

}  // namespace vantel::testing
