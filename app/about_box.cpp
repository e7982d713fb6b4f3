#include "app/about_box.h"

#include "app/version_info.h"
#include "ui_about_box.h"

#include <QScreen>
#include <QStyle>

namespace vantel {
namespace {

constexpr int kClientWidth = 459;
constexpr int kClientHeight = 284;

}  // namespace

TfrmAbout::TfrmAbout(const QString& executablePath, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TfrmAbout>()) {
    ui->setupUi(this);
    setFixedSize(kClientWidth, kClientHeight);
    ui->imgProgram->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(48, 48));
    FormCreate(executablePath);
}

TfrmAbout::~TfrmAbout() = default;

void TfrmAbout::FormCreate(const QString& executablePath) {
    const TVersionInfo info(executablePath);
    // Without version information the labels keep what the form gives them.
    if (!info.Valid()) {
        return;
    }
    ui->lblProductName->setText(info.GetStringValue(QStringLiteral("ProductName")));
    ui->lblFileVersion->setText(info.GetFileVersion());
    ui->lblCopyRight->setText(info.GetStringValue(QStringLiteral("LegalCopyright")));
    ui->lblComments->setText(info.GetStringValue(QStringLiteral("Comments")));
}

void TfrmAbout::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (const QScreen* s = screen()) {
        move(s->availableGeometry().center() - rect().center());
    }
}

}  // namespace vantel
