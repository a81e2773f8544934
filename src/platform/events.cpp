/*
 * Runs one pass over Qt's pending events and counts the passes nested inside one another in depth.
 */
#include "events.h"

#include <QCoreApplication>

namespace platform {

namespace {
int depth = 0;
}

void processPendingEvents() {
    if (!QCoreApplication::instance()) return;
    // The guard decrements depth even if processEvents throws.
    struct Pass {
        Pass() { ++depth; }
        ~Pass() { --depth; }
    } pass;
    QCoreApplication::processEvents();
}

int pendingEventsDepth() { return depth; }

}  // namespace platform
