#pragma once

class QWidget;

namespace vantel {

class MessageService;
class TProfileDatabase;

// At start: the numbers claimed for cards whose writing was cut off and that the register does
// not list. Numbers of no known card can be retired from the report by the operator, once: they
// stay taken. Throws StoreError when the claims cannot be read.
void ReportLeftClaims(TProfileDatabase& db, MessageService& messages, QWidget* window);

}  // namespace vantel
