#include "dialogs/test_card_generation_dialog.h"

#include "dialogs/background_call.h"
#include "dialogs/card_texts.h"
#include "store/profile_database.h"
#include "store/sec_profile.h"
#include "ui/hex_field.h"
#include "ui/message_service.h"
#include "ui_test_card_generation_dialog.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>

namespace vantel {
namespace {

constexpr std::int64_t kTestSerialBase = 0x11000000;
constexpr int kNextPanelWidth = 200;
constexpr int kNextNumberDigits = 8;
constexpr int kCountPanelWidth = 50;
constexpr qint64 kFrameMs = 20;

// During a run the status bar is painted at most once a frame: painting it for every entry
// costs more than the entry's write on a fast disk, and nobody sees the frames in between.
class PacedPainting {
public:
    PacedPainting(QWidget* widget, bool& active) : widget_(widget), active_(active) {
        widget_->setUpdatesEnabled(false);
        active_ = true;
    }
    ~PacedPainting() {
        active_ = false;
        widget_->setUpdatesEnabled(true);
    }
    PacedPainting(const PacedPainting&) = delete;
    PacedPainting& operator=(const PacedPainting&) = delete;

private:
    QWidget* widget_;
    bool& active_;
};

QLabel* AddPanel(QStatusBar* bar, const char* name, int width) {
    auto* panel = new QLabel(bar);
    panel->setObjectName(QLatin1String(name));
    // A fixed size keeps a new text from laying the status bar out again.
    panel->setFixedSize(width, panel->sizeHint().height());
    bar->addWidget(panel);
    return panel;
}

}  // namespace

TfrmTstGenCards::TfrmTstGenCards(TProfileDatabase& database, MessageService& messages,
                                 QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint),
      ui(std::make_unique<Ui::TfrmTstGenCards>()),
      database_(database),
      messages_(messages) {
    ui->setupUi(this);
    setFixedSize(size());
    statusNext_ = AddPanel(ui->sbrStatus, "sbrStatusPanel0", kNextPanelWidth);
    statusCount_ = AddPanel(ui->sbrStatus, "sbrStatusPanel1", kCountPanelWidth);

    QPushButton* close = ui->bbxClose->button(QDialogButtonBox::Close);
    close->setObjectName(QStringLiteral("btnClose"));
    close->setAccessibleName(close->text().remove(QLatin1Char('&')));
    close->setAutoDefault(false);
    setTabOrder(ui->btnGenerate, close);

    connect(ui->bbxClose, &QDialogButtonBox::rejected, this, &TfrmTstGenCards::reject);
    connect(ui->btnGenerate, &QPushButton::clicked, this,
            [this] { RunBusy([this] { btnGenerateClick(); }); });
}

TfrmTstGenCards::~TfrmTstGenCards() = default;

void TfrmTstGenCards::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous()) {
        RunBusy([this] { FormShow(); });
    }
}

void TfrmTstGenCards::reject() {
    if (busy_) {
        closePending_ = true;
        return;
    }
    QDialog::reject();
}

void TfrmTstGenCards::RunBusy(const std::function<void()>& handler) {
    if (busy_) {
        return;
    }
    busy_ = true;
    try {
        handler();
    } catch (const std::exception& e) {
        messages_.ShowFailure(e);
    }
    busy_ = false;
    if (closePending_) {
        closePending_ = false;
        // Queued: the close may have been asked for while the dialog was still being shown.
        QMetaObject::invokeMethod(this, &TfrmTstGenCards::reject, Qt::QueuedConnection);
    }
}

std::int64_t TfrmTstGenCards::ShowNextNumber() {
    const std::int64_t next = database_.Cards().NextCardNumber();
    statusNext_->setText(QStringLiteral("Next number: 0x") +
                         UpperHex(static_cast<std::uint64_t>(next), kNextNumberDigits));
    HandleEvents();
    return next;
}

void TfrmTstGenCards::HandleEvents() {
    const bool paint = pacedPainting_ && frame_.hasExpired(kFrameMs);
    if (paint) {
        ui->sbrStatus->setUpdatesEnabled(true);
        frame_.restart();
    }
    QCoreApplication::processEvents();
    if (paint) {
        ui->sbrStatus->setUpdatesEnabled(false);
    }
}

void TfrmTstGenCards::FormShow() {
    NextNumber = ShowNextNumber();
}

// Every entry is its own transaction, written off this thread so that the window stays live
// through slow disk syncs; a failed one is reported here and the run goes on with the
// same number.
void TfrmTstGenCards::btnGenerateClick() {
    const int count = ui->sedNumCards->value();
    TBackgroundCall writer;
    const PacedPainting pacing(ui->sbrStatus, pacedPainting_);
    frame_.start();
    for (int i = 1; i <= count; ++i) {
        statusCount_->setText(QStringLiteral("Count = %1").arg(i));
        HandleEvents();
        const std::int64_t number = NextNumber;
        bool written = false;
        writer.Run([this, number, &written] {
            written = database_.Cards().InsertCard(kTransportProfileId, 0, number + kTestSerialBase,
                                                   number) == 0;
        });
        if (!written) {
            messages_.ShowPlain(CardRegisterFailureText());
        }
        NextNumber = ShowNextNumber();
    }
}

}  // namespace vantel
