#include "ui/star_password_style.h"

#include <QLineEdit>
#include <QProxyStyle>

namespace vantel {
namespace {

class StarPasswordStyle final : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_LineEdit_PasswordCharacter) {
            return '*';
        }
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

}  // namespace

void ShowPasswordAsStars(QLineEdit* edit) {
    // The field owns its style: a widget does not take ownership of the style it is given.
    auto* style = new StarPasswordStyle;
    style->setParent(edit);
    edit->setStyle(style);
    edit->setEchoMode(QLineEdit::Password);
}

}  // namespace vantel
