// worker_threads.h - threads that format side by side, the one lock and
// signal through which their work is handed over, and the number of
// processors this process may run on.
//
// POSIX threads, or on Windows the system's own threads, lock and
// condition variable, whatever the compiler's thread model (MinGW's win32
// model has no std::thread): they need no library beside the program.
#ifndef QJ_PLATFORM_WORKER_THREADS_H_
#define QJ_PLATFORM_WORKER_THREADS_H_

struct WorkerThread;  // one running thread
struct WorkSignal;    // a lock and a condition that waits on it

// Starts a thread that runs run(argument). Null when it cannot be started
// (no memory, or the system refuses); the caller then does the work itself.
WorkerThread* worker_start(void (*run)(void* argument), void* argument);

// Waits until the thread's run has returned, and frees it.
void worker_join(WorkerThread* thread);

// A new lock and condition, or null when memory cannot be had.
WorkSignal* signal_make();
void signal_free(WorkSignal* signal);

// Takes and gives back the lock.
void signal_lock(WorkSignal* signal);
void signal_unlock(WorkSignal* signal);

// With the lock held: gives it up until signal_wake is called (or for no
// reason: the caller tests its condition again), then takes it back.
void signal_wait(WorkSignal* signal);

// Wakes every thread waiting on the signal.
void signal_wake(WorkSignal* signal);

// The processors this process may run on (its affinity, as taskset sets
// it, where the system tells), at least 1.
int processors_available();

#endif  // QJ_PLATFORM_WORKER_THREADS_H_
