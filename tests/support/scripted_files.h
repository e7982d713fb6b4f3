#pragma once

#include "ui/file_chooser.h"

#include <QStringList>
#include <deque>

namespace vantel::testing {

// Answers the program's questions for a file as the test scripts them; cancels when nothing is
// scripted. Keeps what each question offered (the suggested name, the starting folder).
class ScriptedFiles final : public FileChooser {
public:
    QString SaveFileName(QWidget*, const QString&, const QString& suggested) override {
        return Answer(suggested);
    }
    QString OpenFileName(QWidget*, const QString&, const QString& folder) override {
        return Answer(folder);
    }

    std::deque<QString> answers;
    QStringList offered;

private:
    QString Answer(const QString& offer) {
        offered.append(offer);
        if (answers.empty()) {
            return {};
        }
        QString answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

}  // namespace vantel::testing
