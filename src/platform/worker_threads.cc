// worker_threads.cc - worker threads and their lock and signal: POSIX
// threads, or the Windows ones.
#include "platform/worker_threads.h"

#include <new>

#ifdef __GLIBC__
#include <stdio_ext.h>
#endif

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <sched.h>
#endif

#ifndef _WIN32

// POSIX threads rather than std::thread: with exceptions off, a thread the
// system refuses would end the program inside std::thread, where
// pthread_create says so and the caller goes on with fewer.
struct WorkerThread {
  pthread_t thread;
  void (*run)(void* argument);
  void* argument;
};

struct WorkSignal {
  pthread_mutex_t lock;
  pthread_cond_t changed[2];
};

static void* run_worker(void* parameter) {
  WorkerThread* thread = (WorkerThread*)parameter;
  thread->run(thread->argument);
  return nullptr;
}

WorkerThread* worker_start(void (*run)(void* argument), void* argument) {
  WorkerThread* thread = new (std::nothrow) WorkerThread;
  if (thread == nullptr) return nullptr;
  thread->run = run;
  thread->argument = argument;
  // The thread starts with every signal held off, and keeps them so: a
  // signal then always comes to the thread that started the run, whose
  // handler cleans up and which holds signals off where it must.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  int failed = pthread_create(&thread->thread, nullptr, run_worker, thread);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (failed != 0) {
    delete thread;
    return nullptr;
  }
  return thread;
}

void worker_join(WorkerThread* thread) {
  pthread_join(thread->thread, nullptr);
  delete thread;
}

WorkSignal* signal_make() {
  WorkSignal* signal = new (std::nothrow) WorkSignal;
  if (signal == nullptr) return nullptr;
  pthread_mutex_init(&signal->lock, nullptr);
  pthread_cond_init(&signal->changed[0], nullptr);
  pthread_cond_init(&signal->changed[1], nullptr);
  return signal;
}

void signal_free(WorkSignal* signal) {
  pthread_cond_destroy(&signal->changed[0]);
  pthread_cond_destroy(&signal->changed[1]);
  pthread_mutex_destroy(&signal->lock);
  delete signal;
}

void signal_lock(WorkSignal* signal) { pthread_mutex_lock(&signal->lock); }
void signal_unlock(WorkSignal* signal) { pthread_mutex_unlock(&signal->lock); }
void signal_wait(WorkSignal* signal, int condition) {
  pthread_cond_wait(&signal->changed[condition], &signal->lock);
}
void signal_wake_one(WorkSignal* signal, int condition) {
  pthread_cond_signal(&signal->changed[condition]);
}
void signal_wake(WorkSignal* signal, int condition) {
  pthread_cond_broadcast(&signal->changed[condition]);
}

#else  // Windows: the system's own, whatever the compiler's thread model

struct WorkerThread {
  HANDLE handle;
  void (*run)(void* argument);
  void* argument;
};

struct WorkSignal {
  SRWLOCK lock;
  CONDITION_VARIABLE changed[2];
};

static DWORD WINAPI run_worker(LPVOID parameter) {
  WorkerThread* thread = (WorkerThread*)parameter;
  thread->run(thread->argument);
  return 0;
}

WorkerThread* worker_start(void (*run)(void* argument), void* argument) {
  WorkerThread* thread = new (std::nothrow) WorkerThread;
  if (thread == nullptr) return nullptr;
  thread->run = run;
  thread->argument = argument;
  thread->handle = CreateThread(nullptr, 0, run_worker, thread, 0, nullptr);
  if (thread->handle == nullptr) {
    delete thread;
    return nullptr;
  }
  return thread;
}

void worker_join(WorkerThread* thread) {
  WaitForSingleObject(thread->handle, INFINITE);
  CloseHandle(thread->handle);
  delete thread;
}

WorkSignal* signal_make() {
  WorkSignal* signal = new (std::nothrow) WorkSignal;
  if (signal == nullptr) return nullptr;
  InitializeSRWLock(&signal->lock);
  InitializeConditionVariable(&signal->changed[0]);
  InitializeConditionVariable(&signal->changed[1]);
  return signal;
}

void signal_free(WorkSignal* signal) { delete signal; }
void signal_lock(WorkSignal* signal) { AcquireSRWLockExclusive(&signal->lock); }
void signal_unlock(WorkSignal* signal) {
  ReleaseSRWLockExclusive(&signal->lock);
}

void signal_wait(WorkSignal* signal, int condition) {
  SleepConditionVariableSRW(&signal->changed[condition], &signal->lock,
                            INFINITE, 0);
}

void signal_wake_one(WorkSignal* signal, int condition) {
  WakeConditionVariable(&signal->changed[condition]);
}

void signal_wake(WorkSignal* signal, int condition) {
  WakeAllConditionVariable(&signal->changed[condition]);
}

#endif

int processors_available() {
  int count = 0;
#ifdef _WIN32
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask,
                             &system_mask)) {
    for (; process_mask != 0; process_mask &= process_mask - 1) ++count;
  }
#elif defined(__linux__)
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) count = CPU_COUNT(&set);
#endif
#ifndef _WIN32
  if (count <= 0) count = (int)sysconf(_SC_NPROCESSORS_ONLN);
#endif
  return count > 0 ? count : 1;
}

void stream_for_one_thread(FILE* stream) {
#ifdef __GLIBC__
  __fsetlocking(stream, FSETLOCKING_BYCALLER);
#else
  (void)stream;
#endif
}
