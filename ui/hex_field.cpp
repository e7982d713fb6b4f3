#include "ui/hex_field.h"

#include "ui/shown_text_accessible.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QWidget>

namespace vantel {
namespace {

// True for "0"-"9" and "A"-"F" (upper case only).
bool IsUpperHexDigit(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F');
}

}  // namespace

QString UpperHex(std::uint64_t value, int digits) {
    return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

void SetUpHexField(QLineEdit* field, QStringView layout, QObject* keyFilter) {
    field->setInputMask(QStringLiteral(">") + layout.toString() + QStringLiteral(";0"));
    field->setValidator(new THexFieldValidator(layout.toString(), u'0', field));
    field->installEventFilter(keyFilter);
    ReportShownText(field);
}

std::optional<std::uint64_t> ReadHexField(const QLineEdit& field, QStringView layout) {
    // The text as shown, empty positions included, less the separators.
    const QString shown = field.displayText();
    QString digits;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (i >= layout.size() || layout[i] != u' ') {
            digits.append(shown[i] == u' ' ? QChar(u'0') : shown[i]);
        }
    }
    const qsizetype width = layout.size() - layout.count(u' ');
    if (digits.size() > width) {
        return std::nullopt;
    }
    bool ok = false;
    const std::uint64_t value = digits.leftJustified(width, u'0').toULongLong(&ok, 16);
    if (!ok) {
        return std::nullopt;
    }
    return value;
}

bool FilterHexKeyPress(QWidget* field, QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return false;
        default:
            break;
    }
    const QString text = event->text();
    if (text.isEmpty()) {
        return false;
    }
    for (const auto key : {QKeySequence::Paste, QKeySequence::Copy, QKeySequence::Cut,
                           QKeySequence::SelectAll, QKeySequence::Undo, QKeySequence::Redo}) {
        if (event->matches(key)) {
            return false;
        }
    }
    const QString upper = text.toUpper();
    if (upper.size() != 1 || !IsUpperHexDigit(upper.front())) {
        return true;
    }
    if (upper == text) {
        return false;
    }
    QKeyEvent raised(event->type(), event->key(), event->modifiers(), upper, event->isAutoRepeat(),
                     static_cast<quint16>(event->count()));
    QCoreApplication::sendEvent(field, &raised);
    return true;
}

THexFieldValidator::THexFieldValidator(QString layout, QChar blank, QObject* parent)
    : QValidator(parent), layout_(std::move(layout)), blank_(blank) {}

bool THexFieldValidator::IsSeparator(qsizetype i) const {
    return i < layout_.size() && layout_[i] == u' ';
}

QValidator::State THexFieldValidator::validate(QString& input, int& pos) const {
    bool clean = true;
    for (qsizetype i = 0; i < input.size(); ++i) {
        if (IsSeparator(i)) {
            continue;
        }
        const QChar c = input[i].toUpper();
        if (IsUpperHexDigit(c)) {
            input[i] = c;
        } else if (c != blank_) {
            clean = false;
        }
    }
    if (clean) {
        accepted_ = input;
        return Acceptable;
    }

    const auto before = [this, &input](qsizetype i) {
        return accepted_.size() == input.size() ? accepted_[i] : blank_;
    };
    qsizetype start = 0;
    while (start < input.size() && (IsSeparator(start) || input[start] == before(start))) {
        ++start;
    }
    const qsizetype end = std::max<qsizetype>(start, std::min<qsizetype>(pos, input.size()));
    QString kept;
    for (qsizetype i = start; i < end; ++i) {
        if (!IsSeparator(i) && IsUpperHexDigit(input[i])) {
            kept.append(input[i]);
        }
    }
    qsizetype next = start;
    for (qsizetype i = start; i < end; ++i) {
        if (IsSeparator(i)) {
            continue;
        }
        if (!kept.isEmpty()) {
            input[i] = kept.front();
            kept.remove(0, 1);
            next = i + 1;
        } else {
            input[i] = before(i);
        }
    }
    // Whatever else slipped past the mask becomes an empty position.
    for (qsizetype i = 0; i < input.size(); ++i) {
        if (!IsSeparator(i) && !IsUpperHexDigit(input[i])) {
            input[i] = blank_;
        }
    }
    pos = static_cast<int>(next);
    accepted_ = input;
    return Acceptable;
}

}  // namespace vantel
