#include "app/password_dialog.h"

#include "ui/star_password_style.h"
#include "ui_password_dialog.h"

#include <QStyle>

namespace vantel {

TfrmPass::TfrmPass(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TfrmPass>()) {
    ui->setupUi(this);
    setFixedSize(size());
    ShowPasswordAsStars(ui->edtPassword);
    ui->imgKey->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(48, 48));
    connect(ui->edtPassword, &QLineEdit::textChanged, this, [this] { edtPasswordChange(); });
    connect(ui->btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmPass::~TfrmPass() = default;

void TfrmPass::SetProfileName(const QString& text) {
    ui->edtProf->setText(text);
}

QString TfrmPass::GetPassword() const {
    return ui->edtPassword->text();
}

void TfrmPass::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormActivate();
}

// A password typed at an earlier showing is never offered again.
void TfrmPass::FormActivate() {
    ui->edtPassword->clear();
    ui->edtPassword->setFocus();
}

void TfrmPass::edtPasswordChange() {
    ui->btnOK->setEnabled(!ui->edtPassword->text().isEmpty());
}

}  // namespace vantel
