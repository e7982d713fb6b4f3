#include "dialogs/card_dialog_frame.h"

#include "card/card_message.h"
#include "card/card_worker.h"
#include "dialogs/card_dialog_host.h"
#include "dialogs/card_texts.h"
#include "dialogs/profile_activation.h"
#include "dialogs/search_animation.h"
#include "store/profile_database.h"
#include "ui/message_service.h"
#include "ui_card_dialog_frame.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QStyle>
#include <QTimer>
#include <algorithm>
#include <utility>

namespace vantel {

namespace card_dialog_looks {

using Look = TCardDialogLook;

TCardDialogLook NewCard() {
    return {QStringLiteral("Подготовка карты"),
            QStringLiteral("Для подготовки карты  поднесите ее к настольному считывателю."),
            Look::Searching::Stopped,
            Look::CloseButton::DefaultAndCancel,
            Look::TitleBar::CloseBox,
            Look::AfterMessage::SearchAgain,
            true};
}

TCardDialogLook MasterCard() {
    return {QStringLiteral("Подготовка карты"),
            QString(),
            Look::Searching::Stopped,
            Look::CloseButton::DefaultAndCancel,
            Look::TitleBar::CloseBox,
            Look::AfterMessage::SearchAgain,
            true};
}

TCardDialogLook Erase() {
    return {QStringLiteral("Очистка карты"),
            QStringLiteral("Для очистки карты, поднесите ее в поле действия считывателя."),
            Look::Searching::Running,
            Look::CloseButton::CancelOnly,
            Look::TitleBar::CloseBox,
            Look::AfterMessage::SearchAgain,
            true};
}

TCardDialogLook ChangeProfile() {
    return {QStringLiteral("Смена профиля карты"),
            QStringLiteral("Для смены профиля укажите текущий профиль карты и профиль, которым "
                           "будет перепрошита карта."),
            Look::Searching::Stopped,
            Look::CloseButton::DefaultAndCancel,
            Look::TitleBar::MinMaxClose,
            Look::AfterMessage::SearchAgain,
            true};
}

TCardDialogLook ReaderActivate() {
    return {QStringLiteral("Активирование считывателя"),
            QStringLiteral("Активирование настольного считывателя для работы с заданным "
                           "профилем безопасности"),
            Look::Searching::None,
            Look::CloseButton::Hidden,
            Look::TitleBar::NoButtons,
            Look::AfterMessage::CloseWhenPaused,
            false};
}

TCardDialogLook CardRead() {
    return {QStringLiteral("Контрольное чтение карты"),
            QStringLiteral("Поднесите карту с профилем, записанным в считыватель для проверки "
                           "считывателя и (или) карты"),
            Look::Searching::None,
            Look::CloseButton::CancelOnly,
            Look::TitleBar::NoButtons,
            Look::AfterMessage::CloseWhenPaused,
            false};
}

TCardDialogLook CardCheck() {
    return {QStringLiteral("Проверка карты"),
            QStringLiteral("Поднесите карту: программа покажет, что на ней записано, и сравнит "
                           "это с БД. На карту ничего не записывается."),
            Look::Searching::Running,
            Look::CloseButton::DefaultAndCancel,
            Look::TitleBar::CloseBox,
            Look::AfterMessage::SearchAgain,
            false};
}

}  // namespace card_dialog_looks

namespace {

constexpr int kTimerRestMs = 10000;
constexpr int kMsgMinHeight = 64;

}  // namespace

TCardDialogFrame::TCardDialogFrame(TCardDialogHost& host, const TCardDialogLook& look,
                                   QWidget* parent)
    : QDialog(parent),
      frame_(std::make_unique<Ui::TCardDialogFrame>()),
      host_(host),
      look_(look),
      Timer(new QTimer(this)) {
    frame_->setupUi(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    Timer->setInterval(kTimerRestMs);
    connect(Timer, &QTimer::timeout, this, [this] { Guarded([this] { TimerTimer(); }); });
    connect(frame_->btnClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(frame_->btnRetry, &QPushButton::clicked, this, [this] {
        frame_->btnRetry->hide();
        Timer->stop();
        HideMsg();
        const std::function<void()> retry = std::exchange(retry_, {});
        if (retry) {
            Guarded(retry);
        }
    });
    ApplyLook();
}

TCardDialogFrame::~TCardDialogFrame() = default;

void TCardDialogFrame::ApplyLook() {
    setWindowTitle(look_.Caption);
    frame_->lblHeading->setText(look_.Heading);
    frame_->lblHeading->setVisible(!look_.Heading.isEmpty());
    frame_->imgHeading->setPixmap(style()->standardIcon(QStyle::SP_DriveCDIcon).pixmap(32, 32));
    frame_->imgAttention->setPixmap(
        style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(16, 16));
    frame_->imgOk->setPixmap(style()->standardIcon(QStyle::SP_DialogApplyButton).pixmap(16, 16));
    frame_->imgAttention->hide();
    frame_->imgOk->hide();
    frame_->lblMsg->hide();
    frame_->btnRetry->hide();

    using Look = TCardDialogLook;
    if (look_.SearchingAtRest == Look::Searching::None) {
        frame_->anmSearching->hide();
    } else if (look_.SearchingAtRest == Look::Searching::Running) {
        frame_->anmSearching->Start();
    }

    QPushButton* close = frame_->btnClose;
    close->setVisible(look_.Close != Look::CloseButton::Hidden);
    close->setDefault(look_.Close == Look::CloseButton::DefaultAndCancel);
    close->setAutoDefault(false);

    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    switch (look_.Buttons) {
        case Look::TitleBar::CloseBox:
            flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                     Qt::MSWindowsFixedSizeDialogHint;
            break;
        case Look::TitleBar::MinMaxClose:
            flags |=
                Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint;
            break;
        case Look::TitleBar::NoButtons:
            flags |= Qt::MSWindowsFixedSizeDialogHint;
            break;
    }
    setWindowFlags(flags);
    // A resizable dialog still never gets smaller than its content, so a reason that wraps to
    // a second line is not cut off.
    layout()->setSizeConstraint(look_.Buttons == Look::TitleBar::MinMaxClose
                                    ? QLayout::SetMinimumSize
                                    : QLayout::SetFixedSize);
}

Tmfrcthread& TCardDialogFrame::Worker() {
    return host_.Worker();
}

void TCardDialogFrame::SetContent(QWidget* content) {
    frame_->pnlContent->layout()->addWidget(content);
}

void TCardDialogFrame::ShowMsg(bool IsAttention, const QString& Text, int DisplayMs) {
    Timer->stop();
    frame_->imgAttention->setVisible(IsAttention);
    frame_->imgOk->setVisible(!IsAttention);
    if (look_.SearchingAtRest != TCardDialogLook::Searching::None) {
        frame_->anmSearching->Stop();
        frame_->anmSearching->hide();
    }
    QLabel* msg = frame_->lblMsg;
    msg->setText(Text);
    // This desktop's font can need more lines than the place the message was given holds.
    msg->setMinimumHeight(std::max(kMsgMinHeight, msg->heightForWidth(msg->maximumWidth())));
    msg->setStyleSheet(IsAttention ? QStringLiteral("color: red;")
                                   : QStringLiteral("color: blue;"));
    // Assistive technology reads the outcome as the label's name and hears of each change.
    msg->setAccessibleName(Text);
    msg->setAccessibleDescription(IsAttention ? QStringLiteral("Внимание")
                                              : QStringLiteral("Успешно"));
    msg->show();
    QAccessibleEvent changed(msg, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
    Timer->setInterval(DisplayMs);
    Timer->start();
}

void TCardDialogFrame::OfferRetry(const QString& text, std::function<void()> retry) {
    retry_ = std::move(retry);
    ShowMsg(true, text, kRegisterFailureMs);
    frame_->btnRetry->show();
}

void TCardDialogFrame::StopForNumber(const QString& before, const QString& failure,
                                     std::function<void()> retry) {
    PauseWorkerIfRunning();
    StopSearching();
    const QString text = NumberNotClaimedText(failure);
    OfferRetry(before.isEmpty() ? text : before + QLatin1Char(' ') + text, std::move(retry));
}

void TCardDialogFrame::StopAfterRegisterFailure(const QString& text, const TNumberingStep& step,
                                                std::function<void()> goOn) {
    PauseWorkerIfRunning();
    StopSearching();
    if (step.ServerLost) {
        OfferRetry(text, std::move(goOn));
    } else {
        ShowMsg(true, text, kRegisterFailureMs);
    }
}

void TCardDialogFrame::JournalOutcome(const TJournalEntry& entry) {
    if (!host_.Database().Journal().JournalCardOutcome(entry)) {
        host_.Messages().ShowPlain(JournalFailureText());
    }
}

void TCardDialogFrame::ShowRegisterRefusal(bool profileGone) {
    if (profileGone) {
        ShowNoProfile(host_.Messages(), this);
    } else {
        host_.Messages().ShowPlain(CardRegisterFailureText());
    }
}

void TCardDialogFrame::HideMsg() {
    frame_->imgAttention->hide();
    frame_->imgOk->hide();
    frame_->lblMsg->hide();
    frame_->lblMsg->setAccessibleName(QString());
}

bool TCardDialogFrame::MsgShown() const {
    return !frame_->lblMsg->isHidden();
}

void TCardDialogFrame::TimerTimer() {
    Timer->stop();
    HideMsg();
    if (look_.MessageEnd == TCardDialogLook::AfterMessage::SearchAgain) {
        // A dialog that waits for no card does not pretend to search for one.
        frame_->anmSearching->show();
        if (Armed()) {
            frame_->anmSearching->Start();
        }
    } else if (Worker().Paused() && isVisible()) {
        close();
    }
}

void TCardDialogFrame::StartSearching() {
    if (look_.SearchingAtRest != TCardDialogLook::Searching::None) {
        frame_->anmSearching->Start();
    }
}

void TCardDialogFrame::StopSearching() {
    frame_->anmSearching->Stop();
}

std::optional<TSecProfile> ProfileCopy(const TSecProfile* profile) {
    return profile != nullptr ? std::optional<TSecProfile>(*profile) : std::nullopt;
}

void TCardDialogFrame::ArmWorker(TCardJob job) {
    job_ = Worker().Arm(this, std::move(job));
}

void TCardDialogFrame::ResumeWorkerIfPaused() {
    if (job_ != 0 && Worker().JobId() == job_ && Worker().Paused()) {
        Worker().ResumeWorker();
    }
}

void TCardDialogFrame::PauseWorkerIfRunning() {
    if (!Worker().Paused()) {
        Worker().PauseWorker();
    }
}

void TCardDialogFrame::DisarmWorker() {
    if (Worker().JobId() == job_) {
        Worker().Disarm();
    } else {
        PauseWorkerIfRunning();
    }
}

bool TCardDialogFrame::Armed() {
    return job_ != 0 && Worker().JobId() == job_ && !Worker().Paused();
}

void TCardDialogFrame::Acknowledge(std::optional<std::int64_t> nextCardNumber) {
    Worker().Acknowledge(job_, nextCardNumber);
}

void TCardDialogFrame::SetCardNumber(std::int64_t number) {
    Worker().SetCardNumber(job_, number);
}

void TCardDialogFrame::FormHide() {
    PauseWorkerIfRunning();
}

void TCardDialogFrame::done(int result) {
    Guarded([this] { FormClose(); });
    QDialog::done(result);
}

void TCardDialogFrame::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous()) {
        Guarded([this] { FormShow(); });
    }
}

void TCardDialogFrame::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    if (!event->spontaneous()) {
        frame_->btnRetry->hide();
        retry_ = {};
        Guarded([this] { FormHide(); });
    }
}

void TCardDialogFrame::keyPressEvent(QKeyEvent* event) {
    // Esc closes only where btnClose is the cancel button.
    if (event->key() == Qt::Key_Escape && look_.Close == TCardDialogLook::CloseButton::Hidden) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TCardDialogFrame::customEvent(QEvent* event) {
    if (event->type() == TCardMessageEvent::EventType()) {
        const auto& message = *static_cast<const TCardMessageEvent*>(event);
        Guarded([this, &message] { CardMessage(message); });
        return;
    }
    QDialog::customEvent(event);
}

void TCardDialogFrame::CardMessage(const TCardMessageEvent& message) {
    // Only the outcomes of the job this dialog armed last are its business.
    if (message.Outcome().JobId != job_ || job_ == 0) {
        return;
    }
    switch (message.Message()) {
        case CARD_DETECTED:
            if (look_.WarnsOfCardDetected) {
                ShowMsg(true, CardDetectedText(), kCardDetectedMs);
            }
            break;
        case CARD_PROCESSED:
            CardProcessed(message);
            break;
        case CARD_PROCESS_ERROR:
            CardProcessError(message);
            break;
        case CARD_WRITE_ERROR:
            CardWriteError(message);
            break;
        case CARD_READ_ERROR:
            CardReadError(message);
            break;
        default:
            break;
    }
}

void TCardDialogFrame::Guarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        host_.Messages().ShowFailure(e);
    }
}

}  // namespace vantel
