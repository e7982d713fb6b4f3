#pragma once

#include "card/card_job.h"
#include "card/card_numbering.h"
#include "store/card_journal.h"
#include "store/sec_profile.h"

#include <QDialog>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QTimer;

namespace Ui {
class TCardDialogFrame;
}

namespace vantel {

class TCardDialogHost;
class TCardMessageEvent;
class TSearchAnimation;
class TSecProfile;
class Tmfrcthread;

// How one card dialog differs from the others on the shared frame.
struct TCardDialogLook {
    // The searching animation: absent, or present and standing or running at rest.
    enum class Searching { None, Stopped, Running };
    // Which keys btnClose answers: Enter and Esc, Esc only, or the button is not shown and
    // neither key closes the dialog.
    enum class CloseButton { DefaultAndCancel, CancelOnly, Hidden };
    // The title bar's buttons; MinMaxClose also makes the border resizable.
    enum class TitleBar { CloseBox, MinMaxClose, NoButtons };
    // What the end of a message's time does: start searching again, or close the dialog when
    // the worker is paused (the dialogs that report once and are done).
    enum class AfterMessage { SearchAgain, CloseWhenPaused };

    QString Caption;
    QString Heading;
    Searching SearchingAtRest = Searching::Stopped;
    CloseButton Close = CloseButton::DefaultAndCancel;
    TitleBar Buttons = TitleBar::CloseBox;
    AfterMessage MessageEnd = AfterMessage::SearchAgain;
    // Whether CARD_DETECTED shows the card-detected warning; otherwise it is ignored.
    bool WarnsOfCardDetected = true;
};

// The looks of the six card dialogs.
namespace card_dialog_looks {
TCardDialogLook NewCard();
TCardDialogLook MasterCard();
TCardDialogLook Erase();
TCardDialogLook ChangeProfile();
TCardDialogLook ReaderActivate();
TCardDialogLook CardRead();
TCardDialogLook CardCheck();
}  // namespace card_dialog_looks

// The frame every card dialog is built on. It gives the dialog its heading, the message area
// (imgAttention, imgOk, lblMsg), the message Timer, the searching animation anmSearching and
// btnClose, and it runs the dialog's side of the worker protocol:
//
// - Showing runs FormShow, which the dialog writes: it arms the worker with its job
//   (ArmWorker) when the job is usable.
// - Hiding runs FormHide: by default the worker is paused if it runs (PauseWorkerIfRunning).
//   Closing (any way: btnClose, Esc, the close box, close()) first runs FormClose, empty by
//   default. Hiding leaves the message timer alone.
// - Pausing returns once the card under way is finished and its outcome handled here, so the
//   register always hears of a card before the dialog changes its job or closes.
// - The dialog handles only the outcomes of the job it armed last. CARD_DETECTED shows the
//   card-detected warning where the look says so; the others go to CardProcessed,
//   CardProcessError, CardWriteError and CardReadError, which ignore them unless the dialog
//   overrides them. After a card operation's outcome the worker waits for Acknowledge. A
//   failure that escapes a handler goes to the application's error box.
// - ShowMsg shows an outcome for a time; TimerTimer ends it and, by the look, starts
//   searching again (when armed) or closes the dialog if the worker is paused.
//
// The dialog's own controls come from its own form, placed with SetContent.
class TCardDialogFrame : public QDialog {
    Q_OBJECT

public:
    TCardDialogFrame(TCardDialogHost& host, const TCardDialogLook& look, QWidget* parent);
    ~TCardDialogFrame() override;

    // Shows Text in the message area with the attention icon (red text) or the success icon
    // (blue text) for DisplayMs; a later call replaces it and restarts the time.
    void ShowMsg(bool IsAttention, const QString& Text, int DisplayMs);

    void done(int result) override;

    // The id of the job this dialog armed last; 0 before it armed any.
    TJobId JobId() const { return job_; }

protected:
    TCardDialogHost& Host() { return host_; }
    Tmfrcthread& Worker();

    // Puts the dialog's own form into the frame.
    void SetContent(QWidget* content);

    // Hands the worker this dialog's job and lets it run. The job in force before is paused
    // first, and its outcome handled by the dialog that armed it.
    void ArmWorker(TCardJob job);
    // Lets the worker run this dialog's job again when it is the one in force.
    void ResumeWorkerIfPaused();
    void PauseWorkerIfRunning();
    // Pauses the worker and takes its job away.
    void DisarmWorker();
    // True while this dialog's job is the one the worker runs.
    bool Armed();
    // This dialog's outcome is handled: the worker may take the next card, with this number.
    void Acknowledge(std::optional<std::int64_t> nextCardNumber = std::nullopt);
    // The number the worker writes on the next card of this dialog's job.
    void SetCardNumber(std::int64_t number);

    // Hides the message area (icons and text); the timer is left alone.
    void HideMsg();
    bool MsgShown() const;

    // The dialog cannot go on until the register answers: says why, and offers "Повторить",
    // which runs retry (guarded) once.
    void OfferRetry(const QString& text, std::function<void()> retry);
    // The register gave no number for the next card: the worker stops, the operator reads why
    // (after what is to be said before it), and "Повторить" runs retry.
    void StopForNumber(const QString& before, const QString& failure, std::function<void()> retry);
    // A card was written and not registered (text says so): no more cards are taken. When only
    // the register's server did not answer, "Повторить" goes on with goOn once it does.
    void StopAfterRegisterFailure(const QString& text, const TNumberingStep& step,
                                  std::function<void()> goOn);

    // Runs a handler; a failure that escapes it goes to the application's error box. Every
    // handler of the dialog's own controls runs through it.
    void Guarded(const std::function<void()>& handler);

    // The journal's row of an outcome that changed no register row; the operator hears when
    // the journal refused it.
    void JournalOutcome(const TJournalEntry& entry);
    // The box of a card the register refused: a profile deleted meanwhile is told as no
    // profile, anything else as a register failure.
    void ShowRegisterRefusal(bool profileGone);

    // Only where the look has the animation.
    void StartSearching();
    void StopSearching();

    virtual void FormShow() = 0;
    virtual void FormHide();
    virtual void FormClose() {}
    virtual void CardProcessed(const TCardMessageEvent&) {}
    virtual void CardProcessError(const TCardMessageEvent&) {}
    virtual void CardWriteError(const TCardMessageEvent&) {}
    virtual void CardReadError(const TCardMessageEvent&) {}

    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void customEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void TimerTimer();
    void CardMessage(const TCardMessageEvent& message);
    void ApplyLook();

    std::unique_ptr<Ui::TCardDialogFrame> frame_;
    TCardDialogHost& host_;
    TCardDialogLook look_;
    QTimer* Timer;
    TJobId job_ = 0;
    std::function<void()> retry_;
};

// A copy of the profile for a job; none when there is no profile.
std::optional<TSecProfile> ProfileCopy(const TSecProfile* profile);

}  // namespace vantel
