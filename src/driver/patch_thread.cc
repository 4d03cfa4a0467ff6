// patch_thread.cc - the patch of an in-place write written on a thread of
// its own.
#include "driver/patch_thread.h"

#include <cstdlib>

static void run_patch(void* argument) {
  PatchThread* patch = (PatchThread*)argument;
  signal_lock(patch->signal);
  for (;;) {
    while (!patch->handed && !patch->stop)
      signal_wait(patch->signal, SIGNAL_WORK);
    if (!patch->handed) break;
    const unsigned char* span = patch->spans[1 - patch->filling];
    int64_t offset = patch->handed_offset;
    size_t length = patch->handed_length;
    signal_unlock(patch->signal);
    patch_write(&patch->writer, offset, span, length);
    signal_lock(patch->signal);
    patch->handed = 0;
    signal_wake(patch->signal, SIGNAL_DONE);
  }
  signal_unlock(patch->signal);
}

int patch_thread_start(PatchThread* patch, FILE* binary, size_t span_size) {
  *patch = PatchThread{};
  patch->writer.binary = binary;
  patch->span_size = span_size;
  patch->spans[0] = (unsigned char*)malloc(span_size);
  if (patch->spans[0] == nullptr) return 0;
  // The second span and the thread only speed the patch up.
  patch->spans[1] = (unsigned char*)malloc(span_size);
  if (patch->spans[1] != nullptr) patch->signal = signal_make();
  if (patch->signal != nullptr)
    patch->thread = worker_start(run_patch, patch);
  if (patch->thread == nullptr && patch->signal != nullptr) {
    signal_free(patch->signal);
    patch->signal = nullptr;
  }
  return 1;
}

int patch_thread_hand(PatchThread* patch, int64_t offset, size_t length) {
  if (patch->thread == nullptr)
    return patch_write(&patch->writer, offset, patch->spans[0], length);
  signal_lock(patch->signal);
  while (patch->handed) signal_wait(patch->signal, SIGNAL_DONE);
  int ok = !patch->writer.failed;
  if (ok) {
    patch->handed_offset = offset;
    patch->handed_length = length;
    patch->filling = 1 - patch->filling;
    patch->handed = 1;
    signal_wake(patch->signal, SIGNAL_WORK);
  }
  signal_unlock(patch->signal);
  return ok;
}

int patch_thread_settle(PatchThread* patch) {
  if (patch->thread != nullptr) {
    signal_lock(patch->signal);
    while (patch->handed) signal_wait(patch->signal, SIGNAL_DONE);
    signal_unlock(patch->signal);
  }
  return !patch->writer.failed;
}

int patch_thread_finish(PatchThread* patch) {
  patch_thread_settle(patch);
  if (patch->thread != nullptr) {
    signal_lock(patch->signal);
    patch->stop = 1;
    signal_wake(patch->signal, SIGNAL_WORK);
    signal_unlock(patch->signal);
    worker_join(patch->thread);
    signal_free(patch->signal);
  }
  int ok = patch_flush(&patch->writer);
  free(patch->spans[0]);
  free(patch->spans[1]);
  *patch = PatchThread{};
  return ok;
}
