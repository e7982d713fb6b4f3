#include "ui/read_only_field.h"

#include <QApplication>
#include <QLineEdit>
#include <QPalette>

namespace vantel {

void ShowAsReadOnly(QLineEdit* field, bool readOnly) {
    field->setReadOnly(readOnly);
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base,
                     QApplication::palette().color(readOnly ? QPalette::Button : QPalette::Base));
    field->setPalette(palette);
    field->setFrame(!readOnly);
}

}  // namespace vantel
