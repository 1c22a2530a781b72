// Linked into the test programs of the ThreadSanitizer build only (tests/CMakeLists.txt).
//
// QProcess starts a program through clone(CLONE_VM | CLONE_VFORK): the child runs in the
// parent's memory until it execs. ThreadSanitizer's clone() hook then does its after-fork
// work for the child in that shared memory, on the starting thread's own state: it marks the
// whole process as forked with threads (the next thread started dies with "starting new
// threads after multi-threaded fork is not supported") and leaves that thread ignoring its
// synchronisation, or everything it does. From the first program a test starts, the main
// thread's locks were invisible (reports of races under a held lock) and its races unseen.
//
// This clone() comes before the sanitizer's in the symbol lookup: it drops CLONE_VM and
// CLONE_VFORK from a clone that makes a process (not a thread), so the child is an ordinary
// fork with its own copy of the memory, which ThreadSanitizer follows correctly, and passes
// on to the sanitizer's clone(). The child still runs on the stack it was given, a copy now.
// QProcess learns whether the program started through a pipe, not through shared memory.
#include <dlfcn.h>
#include <sched.h>
#include <stdarg.h>
#include <sys/types.h>

extern "C" int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...)
{
    va_list rest;
    va_start(rest, arg);
    pid_t* parentTid = va_arg(rest, pid_t*);
    void* tls = va_arg(rest, void*);
    pid_t* childTid = va_arg(rest, pid_t*);
    va_end(rest);
    using TClone = int (*)(int (*)(void*), void*, int, void*, ...);
    static const TClone next = reinterpret_cast<TClone>(dlsym(RTLD_NEXT, "clone"));
    if ((flags & CLONE_VM) && !(flags & CLONE_THREAD))
        flags &= ~(CLONE_VM | CLONE_VFORK);
    return next(fn, stack, flags, arg, parentTid, tls, childTid);
}
