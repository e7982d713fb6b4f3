#pragma once

#include <QMap>
#include <QMessageBox>
#include <QString>
#include <exception>

class QWidget;

namespace vantel {

// Every message box of the program goes through this service, so tests can record the
// boxes and answer them without a box ever blocking.
class MessageService {
public:
    struct Box {
        QWidget* owner = nullptr;  // nullptr: owned by the application
        QString text;
        QString title;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons = QMessageBox::Ok;
        // Buttons that say what they do instead of their standard text.
        QMap<QMessageBox::StandardButton, QString> buttonTexts = {};
    };

    virtual ~MessageService() = default;
    virtual QMessageBox::StandardButton Show(const Box& box) = 0;

    // The application's error box: the failure's own text, error icon, OK.
    void ShowError(const QString& text);
    // The same for a failure that escaped: a store failure shows its operator text, and its
    // technical detail (statement, back end's message) goes to the log only.
    void ShowFailure(const std::exception& failure);
    // A plain box: no icon, the application's title, OK.
    void ShowPlain(const QString& text, QWidget* owner = nullptr);
};

// Real, modal message boxes.
class QtMessageService final : public MessageService {
public:
    QMessageBox::StandardButton Show(const Box& box) override;
};

// The application's title, used as the caption of plain boxes.
QString ApplicationTitle();

}  // namespace vantel
