#include "app/profile_properties_dialog.h"

#include "card/card_layout.h"
#include "ui/hex_field.h"
#include "ui/star_password_style.h"
#include "ui_profile_properties_dialog.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QStyle>
#include <algorithm>

namespace vantel {
namespace {

// Six groups of two hex digits.
constexpr char16_t kKeyLayout[] = u"hh hh hh hh hh hh";
constexpr int kKeyDigits = 12;
constexpr int kMinTextLength = 4;

}  // namespace

TfrmProfileProp::TfrmProfileProp(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TfrmProfileProp>()) {
    ui->setupUi(this);
    setFixedSize(size());
    // The label is placed for a narrower font than this desktop may have: it takes the width
    // its text needs, and the replaced profile's name follows it up to the name field's edge.
    QLabel* replaces = ui->lblReplaces;
    replaces->resize(std::max(replaces->width(), replaces->sizeHint().width()), replaces->height());
    QLabel* replaced = ui->lblProfileName;
    const int left = replaces->x() + replaces->width() + 2;
    replaced->setGeometry(left, replaced->y(), ui->edtName->geometry().right() + 1 - left,
                          replaced->height());
    ui->imgProfile->setPixmap(
        style()->standardIcon(QStyle::SP_FileDialogDetailedView).pixmap(32, 32));
    for (QLineEdit* key : {ui->edtKeyA, ui->edtKeyB}) {
        QFont font = key->font();
        font.setStyleHint(QFont::TypeWriter);  // stands in where Courier New is not installed
        key->setFont(font);
        SetUpHexField(key, kKeyLayout, this);
    }
    for (QLineEdit* edit : {ui->edtPasswd1, ui->edtPasswd2}) {
        ShowPasswordAsStars(edit);
    }

    for (QLineEdit* edit :
         {ui->edtName, ui->edtKeyA, ui->edtKeyB, ui->edtPasswd1, ui->edtPasswd2}) {
        connect(edit, &QLineEdit::textChanged, this, [this] { actOkUpdate(); });
    }
    connect(ui->cbxUseOriginalId, &QCheckBox::toggled, this, [this] { cbxUseOriginalIdClick(); });
    connect(ui->actOk, &QAction::changed, this,
            [this] { ui->btnOk->setEnabled(ui->actOk->isEnabled()); });
    connect(ui->actOk, &QAction::triggered, this, [this] { actOkExecute(); });
    connect(ui->btnOk, &QPushButton::clicked, ui->actOk, &QAction::trigger);
    connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    ResetFields();
}

TfrmProfileProp::~TfrmProfileProp() = default;

void TfrmProfileProp::ResetFields() {
    ui->edtName->setText(QStringLiteral("<имя профиля>"));
    ui->edtDate->setDateTime(QDateTime::currentDateTime());
    ui->edtDate->setEnabled(false);
    ui->cbMasterCard->setChecked(true);
    // Blank keys, which the form refuses until both are given.
    const QString blank(kKeyDigits, QLatin1Char('0'));
    ui->edtKeyA->setText(blank);
    ui->edtKeyB->setText(blank);
    ui->edtPasswd1->clear();
    ui->edtPasswd2->clear();
    ui->sedSectorNumber->setValue(1);
    actOkUpdate();
}

// A name too long for its place ends in an ellipsis; the whole name is the tool tip.
void TfrmProfileProp::SetProfileName(const QString& caption) {
    QLabel* label = ui->lblProfileName;
    label->setText(label->fontMetrics().elidedText(caption, Qt::ElideRight, label->width()));
    label->setToolTip(caption);
    label->setAccessibleName(caption);
}

// The field's validator lets nothing but hex digits in.
std::uint64_t TfrmProfileProp::ReadKeyEdit(const QLineEdit& field) {
    return ReadHexField(field, kKeyLayout).value_or(0);
}

std::uint64_t TfrmProfileProp::GetKeyA() const {
    return ReadKeyEdit(*ui->edtKeyA);
}

std::uint64_t TfrmProfileProp::GetKeyB() const {
    return ReadKeyEdit(*ui->edtKeyB);
}

QString TfrmProfileProp::ProfileCaption() const {
    return ui->edtName->text();
}

std::uint8_t TfrmProfileProp::Sector() const {
    return static_cast<std::uint8_t>(ui->sedSectorNumber->value());
}

QString TfrmProfileProp::Password() const {
    return ui->edtPasswd1->text();
}

bool TfrmProfileProp::UseOriginalId() const {
    return ui->cbxUseOriginalId->isChecked();
}

bool TfrmProfileProp::MasterCardWanted() const {
    return ui->cbMasterCard->isChecked();
}

void TfrmProfileProp::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
    FormActivate();
}

void TfrmProfileProp::FormShow() {
    ui->sedSectorNumber->setRange(ui->cbxUseOriginalId->isChecked() ? 0 : 1, kLastProfileSector);
    actOkUpdate();
}

void TfrmProfileProp::FormActivate() {
    ui->edtName->setFocus();
    ui->edtName->selectAll();
}

bool TfrmProfileProp::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && (watched == ui->edtKeyA || watched == ui->edtKeyB)) {
        return edtKeyAKeyPress(static_cast<QLineEdit*>(watched), static_cast<QKeyEvent*>(event));
    }
    return QDialog::eventFilter(watched, event);
}

bool TfrmProfileProp::edtKeyAKeyPress(QLineEdit* field, QKeyEvent* event) {
    return FilterHexKeyPress(field, event);
}

// Sector 0 starts with the read-only manufacturer block: only profiles that write no number
// to the card can use it.
void TfrmProfileProp::cbxUseOriginalIdClick() {
    if (ui->cbxUseOriginalId->isChecked()) {
        ui->sedSectorNumber->setMinimum(0);
        return;
    }
    ui->sedSectorNumber->setMinimum(1);
    if (ui->sedSectorNumber->value() < 1) {
        ui->sedSectorNumber->setValue(1);
    }
}

void TfrmProfileProp::actOkUpdate() {
    const QString password = ui->edtPasswd1->text();
    const bool ok = password.size() >= kMinTextLength && password == ui->edtPasswd2->text() &&
                    ui->edtName->text().size() >= kMinTextLength && GetKeyA() != 0 &&
                    GetKeyB() != 0;
    ui->actOk->setEnabled(ok);
}

void TfrmProfileProp::actOkExecute() {
    accept();
}

}  // namespace vantel
