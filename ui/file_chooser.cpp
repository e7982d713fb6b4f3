#include "ui/file_chooser.h"

#include <QFileDialog>

namespace vantel {
namespace {

QString DatabaseFilter() {
    return QStringLiteral("Базы данных (*.db3);;Все файлы (*)");
}

}  // namespace

QString QtFileChooser::SaveFileName(QWidget* owner, const QString& title,
                                    const QString& suggested) {
    return QFileDialog::getSaveFileName(owner, title, suggested, DatabaseFilter());
}

QString QtFileChooser::OpenFileName(QWidget* owner, const QString& title, const QString& folder) {
    return QFileDialog::getOpenFileName(owner, title, folder, DatabaseFilter());
}

}  // namespace vantel
