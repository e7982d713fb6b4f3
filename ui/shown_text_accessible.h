#pragma once

class QLineEdit;

namespace vantel {

// Has assistive technology read and edit the field as it is shown (displayText()), rather than
// as text() gives it. A masked field whose empty positions show "0" drops every zero from
// text(), so a screen reader would read "00 00 10 01" as "1 1".
// Editing through the accessible interface goes the way typing does, through the field's mask
// and validator; a read-only field refuses it.
void ReportShownText(QLineEdit* field);

}  // namespace vantel
