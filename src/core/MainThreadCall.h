#pragma once
#include <functional>

// True on the thread of the application object, and before one exists.
bool OnMainThread();

// Runs `call` on the main thread and returns once it has run; on the main thread it runs at
// once. The main thread must be handling events (it is while a worker waits on it).
//
// A blocking queued call, handed over under a lock of our own instead of inside Qt's event
// queue: the thread checker sees that lock (not Qt's), so it knows that the call's reads of
// the caller's data come after the caller wrote them, and the caller's next writes after them.
void CallOnMainThread(const std::function<void()>& call);
