#pragma once

#include "dialogs/card_dialog_frame.h"

#include <memory>

namespace Ui {
class TfrmCardErase;
}

namespace vantel {

class TSecProfile;
struct TCardOutcome;

// The erase dialog: returns Profile's sector of every card presented to the transport state
// and removes the card from the register, any number of cards until it is closed. It is
// armed as soon as it shows.
class TfrmCardErase final : public TCardDialogFrame {
    Q_OBJECT

public:
    TfrmCardErase(TCardDialogHost& host, QWidget* parent);
    ~TfrmCardErase() override;

    // The profile whose sector is erased; set by the caller before showing.
    TSecProfile* Profile = nullptr;

protected:
    void FormShow() override;
    void CardProcessed(const TCardMessageEvent& message) override;
    void CardProcessError(const TCardMessageEvent& message) override;

private:
    // The journal's row of an outcome that changed no register row.
    void Journal(const TCardOutcome& card, const QString& result);
    std::unique_ptr<Ui::TfrmCardErase> ui;
};

}  // namespace vantel
