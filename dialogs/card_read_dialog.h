#pragma once

#include "dialogs/card_dialog_frame.h"

namespace vantel {

class TSecProfile;

// The test read dialog: while it is open the worker reads every card presented with the key
// and sector stored in the reader, and the dialog shows the card's protected number and its
// own ID, or the read error. Nothing is written to the card or the register.
class TfrmCardRead final : public TCardDialogFrame {
    Q_OBJECT

public:
    TfrmCardRead(TCardDialogHost& host, QWidget* parent);

    // Handed to the worker; the read itself uses only what the reader holds.
    TSecProfile* Profile = nullptr;

protected:
    void FormShow() override;
    void FormClose() override;
    void CardProcessed(const TCardMessageEvent& message) override;
    void CardProcessError(const TCardMessageEvent& message) override;
    void CardReadError(const TCardMessageEvent& message) override;

private:
    void ShowReadError(const TCardMessageEvent& message);
};

}  // namespace vantel
