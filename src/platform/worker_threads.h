// worker_threads.h - threads that format side by side, the one lock and
// signal through which their work is handed over, and the number of
// processors this process may run on.
//
// POSIX threads, or on Windows the system's own threads, lock and
// condition variable, whatever the compiler's thread model (MinGW's win32
// model has no std::thread): they need no library beside the program.
#ifndef QJ_PLATFORM_WORKER_THREADS_H_
#define QJ_PLATFORM_WORKER_THREADS_H_

#include <cstdio>

struct WorkerThread;  // one running thread
struct WorkSignal;    // a lock, and two conditions that wait on it

// Starts a thread that runs run(argument). Null when it cannot be started
// (no memory, or the system refuses); the caller then does the work itself.
WorkerThread* worker_start(void (*run)(void* argument), void* argument);

// Waits until the thread's run has returned, and frees it.
void worker_join(WorkerThread* thread);

// A new lock and its conditions, or null when memory cannot be had.
WorkSignal* signal_make();
void signal_free(WorkSignal* signal);

// Takes and gives back the lock.
void signal_lock(WorkSignal* signal);
void signal_unlock(WorkSignal* signal);

// The two conditions of a signal, so that those who wait for one thing are
// not woken by the other: work to take, and work done.
enum { SIGNAL_WORK = 0, SIGNAL_DONE = 1 };

// With the lock held: gives it up until signal_wake is called for
// `condition` (or for no reason: the caller tests its condition again),
// then takes it back.
void signal_wait(WorkSignal* signal, int condition);

// Wakes one thread waiting on `condition`, or all of them.
void signal_wake_one(WorkSignal* signal, int condition);
void signal_wake(WorkSignal* signal, int condition);

// The processors this process may run on (its affinity, as taskset sets
// it, where the system tells), at least 1.
int processors_available();

// Marks a stream as used by one thread at a time, each handing it to the
// next under a WorkSignal's lock (or a join): the C library's own locking
// of each call is skipped where it allows that, as it is in a program of
// one thread.
void stream_for_one_thread(FILE* stream);

#endif  // QJ_PLATFORM_WORKER_THREADS_H_
