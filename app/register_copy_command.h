#pragma once

#include "app/command_line.h"

namespace vantel {

// Copies the register file into the shared register, with progress and the outcome on stdout
// and failures on stderr. Returns the exit status: 0 only for a copy that was checked.
int RunRegisterCopy(const RegisterCopyRequest& request);

}  // namespace vantel
