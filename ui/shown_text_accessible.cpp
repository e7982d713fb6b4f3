#include "ui/shown_text_accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLineEdit>

namespace vantel {
namespace {

// Marks the fields the factory below speaks for.
constexpr char kShownTextProperty[] = "vantelReportsShownText";

class TShownTextAccessible final : public QAccessibleWidget,
                                   public QAccessibleTextInterface,
                                   public QAccessibleEditableTextInterface {
public:
    explicit TShownTextAccessible(QLineEdit* field)
        : QAccessibleWidget(field, QAccessible::EditableText) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) {
            return static_cast<QAccessibleTextInterface*>(this);
        }
        if (type == QAccessible::EditableTextInterface) {
            return static_cast<QAccessibleEditableTextInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text kind) const override {
        return kind == QAccessible::Value ? Field()->displayText() : QAccessibleWidget::text(kind);
    }

    void setText(QAccessible::Text kind, const QString& text) override {
        if (kind != QAccessible::Value) {
            QAccessibleWidget::setText(kind, text);
        } else if (!Field()->isReadOnly()) {
            Field()->setText(text);
        }
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = Field()->isReadOnly();
        state.editable = !state.readOnly;
        state.selectableText = true;
        return state;
    }

    // --- Text, in the positions of the text as shown ---

    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        if (index == 0 && Field()->hasSelectedText()) {
            *start = Field()->selectionStart();
            *end = Field()->selectionEnd();
        }
    }
    int selectionCount() const override { return Field()->hasSelectedText() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override {
        if (index == 0) {
            Field()->deselect();
        }
    }
    void setSelection(int index, int start, int end) override {
        if (index == 0) {
            Field()->setSelection(start, end - start);
        }
    }

    int cursorPosition() const override { return Field()->cursorPosition(); }
    void setCursorPosition(int position) override { Field()->setCursorPosition(position); }

    QString text(int start, int end) const override {
        return start <= end ? Field()->displayText().mid(start, end - start) : QString();
    }
    int characterCount() const override { return static_cast<int>(Field()->displayText().size()); }

    // The field shows one line in one font: a character starts where the cursor would stand
    // before it, which is where the cursor stands (the middle of the area it covers) moved by
    // the text between the two.
    QRect characterRect(int offset) const override {
        const QString shown = Field()->displayText();
        if (offset < 0 || offset >= shown.size()) {
            return {};
        }
        const QFontMetrics metrics = Field()->fontMetrics();
        const QRect cursor = Field()->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        const int x = cursor.left() + cursor.width() / 2 +
                      metrics.horizontalAdvance(shown.left(offset)) -
                      metrics.horizontalAdvance(shown.left(Field()->cursorPosition()));
        const QRect local(x, cursor.top(), metrics.horizontalAdvance(shown.at(offset)),
                          cursor.height());
        return local.translated(Field()->mapToGlobal(QPoint(0, 0)));
    }
    int offsetAtPoint(const QPoint& point) const override {
        for (int offset = 0; offset < characterCount(); ++offset) {
            if (characterRect(offset).contains(point)) {
                return offset;
            }
        }
        return -1;
    }

    void scrollToSubstring(int start, int end) override {
        Field()->setCursorPosition(end);
        Field()->setCursorPosition(start);
    }
    QString attributes(int, int* start, int* end) const override {
        *start = 0;
        *end = characterCount();
        return {};
    }

    // --- Editing: as the operator's typing over a selection would ---

    void deleteText(int start, int end) override { replaceText(start, end, QString()); }
    void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
    void replaceText(int start, int end, const QString& text) override {
        if (Field()->isReadOnly()) {
            return;
        }
        Field()->setSelection(start, end - start);
        Field()->insert(text);
    }

private:
    QLineEdit* Field() const { return static_cast<QLineEdit*>(widget()); }
};

QAccessibleInterface* ShownTextFactory(const QString&, QObject* object) {
    auto* field = qobject_cast<QLineEdit*>(object);
    if (field == nullptr || !field->property(kShownTextProperty).toBool()) {
        return nullptr;
    }
    return new TShownTextAccessible(field);
}

}  // namespace

void ReportShownText(QLineEdit* field) {
    field->setProperty(kShownTextProperty, true);
    // Installed once, after the application's own: factories installed later are asked first.
    [[maybe_unused]] static const bool installed = [] {
        QAccessible::installFactory(ShownTextFactory);
        return true;
    }();
    // Qt makes a field's interface as soon as a change to it is announced, as setupUi's are;
    // one made before the mark would read text(): it goes, and the next query makes ours.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(field);
    if (face != nullptr && dynamic_cast<TShownTextAccessible*>(face) == nullptr) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(face));
    }
}

}  // namespace vantel
