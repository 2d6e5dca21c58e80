// A thread that waits on a condition for its work, told to stop and
// waited for.
#pragma once

#include <pthread.h>

namespace rangestats {

// Sets `stopping` under `mutex`, wakes the threads that wait on `changed`,
// and waits for `thread` to end.
inline void stop_and_join(pthread_t thread, pthread_mutex_t& mutex, pthread_cond_t& changed, bool& stopping) {
    pthread_mutex_lock(&mutex);
    stopping = true;
    pthread_cond_broadcast(&changed);
    pthread_mutex_unlock(&mutex);
    pthread_join(thread, nullptr);
}

}  // namespace rangestats
