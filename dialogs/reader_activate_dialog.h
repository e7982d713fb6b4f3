#pragma once

#include "dialogs/card_dialog_frame.h"

#include <memory>

class QLineEdit;

namespace Ui {
class TfrmReaderActivate;
}

namespace vantel {

class TSecProfile;

// The reader activation dialog: stores Profile's Key A and its record in the desktop reader's
// own memory as soon as it is shown, reports the outcome and closes itself when the outcome's
// time has run out. The operator cannot close it: no button, no Esc, no close box, and any
// close asked for before then is refused.
class TfrmReaderActivate final : public TCardDialogFrame {
    Q_OBJECT

public:
    TfrmReaderActivate(TCardDialogHost& host, QWidget* parent);
    ~TfrmReaderActivate() override;

    // The profile to store in the reader; set by the caller before showing.
    TSecProfile* Profile = nullptr;

    QLineEdit* edtProfileName() const;

protected:
    void FormShow() override;
    void FormHide() override;
    void FormClose() override;
    void CardProcessed(const TCardMessageEvent& message) override;
    void CardWriteError(const TCardMessageEvent& message) override;

    void closeEvent(QCloseEvent* event) override;

private:
    void ShowOutcome(const TCardMessageEvent& message, bool IsAttention, const QString& Text);

    std::unique_ptr<Ui::TfrmReaderActivate> ui;
};

}  // namespace vantel
