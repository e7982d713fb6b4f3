#pragma once

#include "store/card_journal.h"

namespace vantel {

// The operating system's login name of this process and the machine's host name.
TOperatorStation ThisOperatorStation();

}  // namespace vantel
