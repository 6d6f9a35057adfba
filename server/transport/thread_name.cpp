/*
 * Gives the calling thread its name through the pthread library.
 */
#include "server/transport/thread_name.h"

#include <pthread.h>

namespace cmpserver::Internal {

void nameThisThread(const char* name)
{
    pthread_setname_np(pthread_self(), name);
}

} // namespace cmpserver::Internal
