#pragma once
// Waiting in the UI tests for the event or state an action leads to, never
// for a fixed time. The timeouts only bound a failure: a loaded machine
// takes longer, the test does not change.
//
// QTRY_VERIFY and QTRY_COMPARE are no use inside GoogleTest cases (on
// failure they return from the case, which then passes): assert on the bool
// these helpers and QTest::qWaitFor return instead.

#include <QCoreApplication>
#include <QEvent>
#include <QTest>

namespace uitest {

// For what comes at once on an idle machine.
constexpr int kEventWaitMs = 10000;

// Runs the event loop until `done()` holds; false if it still does not after
// `timeout_ms`.
template <class Predicate>
[[nodiscard]] bool wait_until(Predicate done, int timeout_ms = kEventWaitMs)
{
    return QTest::qWaitFor(done, timeout_ms);
}

// Delivers every event already posted (queued calls, updates, deferred
// deletes) and those their handlers post in turn: what a synchronous action
// such as a key press or a click set off for later.
inline void deliver_posted_events()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace uitest
