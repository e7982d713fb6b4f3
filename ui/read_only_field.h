#pragma once

class QLineEdit;

namespace vantel {

// Read-only, borderless and on the button face: a caption to read, not a field to fill.
// With readOnly false the field is an ordinary one again.
void ShowAsReadOnly(QLineEdit* field, bool readOnly = true);

}  // namespace vantel
