#pragma once

class QLineEdit;

namespace vantel {

// Shows every character of a password field as "*", whatever the platform's style draws.
void ShowPasswordAsStars(QLineEdit* edit);

}  // namespace vantel
