// messages.h - the fixed messages that several modules write on standard
// error, in one table by number, so that each text has one home. Messages
// with values in them stay with their printf format where they are made.
#ifndef QJ_BASE_MESSAGES_H_
#define QJ_BASE_MESSAGES_H_

#include <cstdio>

enum MessageId {
  MSG_NO_MEMORY,             // memory for the run's work cannot be had
  MSG_NO_MEMORY_FOR_RECORD,  // the buffers of a record format cannot
  MSG_COUNT,
};

inline constexpr const char* message_texts[] = {
    "Not enough memory.\n",
    "Not enough memory to store record.\n",
};
static_assert(sizeof message_texts / sizeof *message_texts == MSG_COUNT);

// Writes message `id` (a MessageId) on standard error.
inline void put_message(int id) { fputs(message_texts[id], stderr); }

#endif  // QJ_BASE_MESSAGES_H_
