#pragma once

#include <QString>
#include <QStringView>
#include <QValidator>
#include <cstdint>
#include <optional>

class QKeyEvent;
class QLineEdit;
class QWidget;

namespace vantel {

// value in upper-case hexadecimal digits, with leading zeros up to digits: 4096, 8 is 00001000.
QString UpperHex(std::uint64_t value, int digits);

// A masked hexadecimal field's layout gives its positions, a blank for each fixed separator
// ("hh hh hh"); an empty position shows, and reads, as "0".

// Gives the field its mask and validator for layout, and sends its key presses to keyFilter,
// whose event filter passes them to FilterHexKeyPress. Assistive technology reads the field
// as shown, zeros included (see shown_text_accessible.h).
void SetUpHexField(QLineEdit* field, QStringView layout, QObject* keyFilter);

// The number the field shows, first position most significant, without the separators; a
// field shorter than its layout reads as if filled up with "0". None when the field holds
// something that is not hexadecimal.
std::optional<std::uint64_t> ReadHexField(const QLineEdit& field, QStringView layout);

// Typed input of a hexadecimal field: a digit or a letter A to F goes on upper-cased, any
// other character (control characters included) is dropped. Keys without text, Backspace,
// Delete, the dialog keys and the standard editing shortcuts pass untouched.
// Returns true when the event was consumed.
bool FilterHexKeyPress(QWidget* field, QKeyEvent* event);

// Keeps a masked hexadecimal field free of anything but hex digits, whatever way the text
// arrives. The input mask alone lets digits of other scripts in (fullwidth, Arabic-Indic,
// superscripts), so a paste is filtered here as typing would have been: its characters that
// are not hex digits are dropped, the rest close up from where the paste began, and the old
// characters stay after them.
class THexFieldValidator final : public QValidator {
public:
    // layout: the field's positions, a blank for each fixed separator ("hh hh hh").
    // blank: the character the mask shows in an empty position.
    THexFieldValidator(QString layout, QChar blank, QObject* parent = nullptr);

    State validate(QString& input, int& pos) const override;

private:
    bool IsSeparator(qsizetype i) const;

    QString layout_;
    QChar blank_;
    // The last text let through: what the field held before the change being validated.
    mutable QString accepted_;
};

}  // namespace vantel
