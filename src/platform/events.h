#pragma once
// One pass over pending window events, callable from code that links no widgets.

namespace platform {

void processPendingEvents();

// How many such passes are under way, one inside another: what the operator did during a pass
// that has returned is over for the code that waited in it.
int pendingEventsDepth();

}  // namespace platform
