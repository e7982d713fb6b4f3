#pragma once

#include <QString>

class QWidget;

namespace vantel {

// The program asks the operator for files through this, so tests can answer without a file
// dialog ever blocking.
class FileChooser {
public:
    virtual ~FileChooser() = default;
    // A file to write, suggested is the name offered; empty when cancelled. An existing file
    // chosen has been confirmed for replacing.
    virtual QString SaveFileName(QWidget* owner, const QString& title,
                                 const QString& suggested) = 0;
    // An existing file to read, starting in folder; empty when cancelled.
    virtual QString OpenFileName(QWidget* owner, const QString& title, const QString& folder) = 0;
};

// Qt's file dialogs, for database files.
class QtFileChooser final : public FileChooser {
public:
    QString SaveFileName(QWidget* owner, const QString& title, const QString& suggested) override;
    QString OpenFileName(QWidget* owner, const QString& title, const QString& folder) override;
};

}  // namespace vantel
