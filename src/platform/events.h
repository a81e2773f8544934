#pragma once
// One pass over pending window events, callable from code that links no widgets.

namespace platform {

void processPendingEvents();

}  // namespace platform
