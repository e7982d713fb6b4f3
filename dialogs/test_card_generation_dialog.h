#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <cstdint>
#include <functional>
#include <memory>

class QLabel;

namespace Ui {
class TfrmTstGenCards;
}

namespace vantel {

class MessageService;
class TProfileDatabase;

// Fills the card register with test entries under the transport profile, without card or
// reader. A run keeps the window live; a close asked for during a run happens after it.
class TfrmTstGenCards : public QDialog {
    Q_OBJECT

public:
    TfrmTstGenCards(TProfileDatabase& database, MessageService& messages,
                    QWidget* parent = nullptr);
    ~TfrmTstGenCards() override;

    // The card number the next test entry gets.
    std::int64_t NextNumber = 0;

    // The register's next card number, also shown in status panel 0.
    std::int64_t ShowNextNumber();

public Q_SLOTS:
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    void btnGenerateClick();
    // Lets the window handle its pending events; during a run the status bar is repainted
    // once a frame at most.
    void HandleEvents();
    // One handler at a time: the window handles events inside a handler, so a second click
    // or a close must not start another one or tear the dialog down under it.
    void RunBusy(const std::function<void()>& handler);

    std::unique_ptr<Ui::TfrmTstGenCards> ui;
    TProfileDatabase& database_;
    MessageService& messages_;
    QLabel* statusNext_ = nullptr;
    QLabel* statusCount_ = nullptr;
    bool busy_ = false;
    bool closePending_ = false;
    bool pacedPainting_ = false;
    QElapsedTimer frame_;
};

}  // namespace vantel
