/*
 * Fills a fixed-size dialog from the version information of one executable and, when paths are
 * given, from the places of the settings and database files. The constructor does all of it once:
 * the generated form is set up first, then its labels are filled, then the path rows are laid out
 * under the panel and the window grows to hold them. Showing the dialog only places it on the
 * screen.
 */
#include "app/about_box.h"

#include "app/version_info.h"
#include "ui/read_only_field.h"
#include "ui_about_box.h"

#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QStyle>

namespace vantel {
namespace {

constexpr int kClientWidth = 459;
constexpr int kClientHeight = 284;
constexpr int kPlaceRowHeight = 24;  // a row under the panel for each file's place

}  // namespace

TfrmAbout::TfrmAbout(const QString& executablePath, const FilePlaces& places, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TfrmAbout>()) {
    // Creates the child widgets, so it has to run before anything below reaches through ui.
    ui->setupUi(this);
    setFixedSize(kClientWidth, kClientHeight);
    ui->imgProgram->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(48, 48));
    FormCreate(executablePath);
    ShowFilePlaces(places);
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

// The full paths in fields the operator can scroll and copy from, under the panel.
void TfrmAbout::ShowFilePlaces(const FilePlaces& places) {
    // One known path is enough for both rows; the other row then shows an empty field.
    if (places.settingsFile.isEmpty() && places.databaseFile.isEmpty()) {
        return;
    }
    struct Row {
        const char* caption;
        const char* objectName;
        const QString& path;
    };
    const Row rows[] = {
        {"Settings:", "edtSettingsFile", places.settingsFile},
        {"Database:", "edtDatabaseFile", places.databaseFile},
    };
    const int top = ui->pnlAbout->geometry().bottom() + 8;
    int row = 0;
    for (const Row& r : rows) {
        auto* label = new QLabel(QString::fromLatin1(r.caption), this);
        auto* field = new QLineEdit(r.path, this);
        const int y = top + row * kPlaceRowHeight;
        label->setGeometry(8, y + 2, 64, 16);
        field->setGeometry(76, y, kClientWidth - 84, 20);
        ShowAsReadOnly(field);
        // A line edit starts with its cursor at the end, so a long path would show only its tail.
        field->setCursorPosition(0);
        label->setBuddy(field);
        field->setAccessibleName(label->text());
        field->setObjectName(QString::fromLatin1(r.objectName));
        ++row;
    }
    // Two rows give 2 * 24 + 4 = 52: the button moves down by 52 and the window becomes 284 + 52 =
    // 336 high.
    const int added = row * kPlaceRowHeight + 4;
    ui->OKButton->move(ui->OKButton->x(), ui->OKButton->y() + added);
    setFixedSize(kClientWidth, kClientHeight + added);
}

void TfrmAbout::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (const QScreen* s = screen()) {
        // rect() starts at 0,0, so its centre is the offset from the window's corner to its
        // middle.
        move(s->availableGeometry().center() - rect().center());
    }
}

}  // namespace vantel
