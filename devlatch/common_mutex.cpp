/*
 * Implements a nesting lock on one unnamed semaphore with an initial count of 1. The first Lock or
 * tryLock of a process takes the semaphore, nested calls only raise the count, and the matching
 * last Unlock posts it.
 */
#include "devlatch/common_mutex.h"

#include <cerrno>
#include <unistd.h>

CCommonMutex::CCommonMutex() {
    sem_init(&m_sem, 0, 1);
}

CCommonMutex::~CCommonMutex() {
    sem_destroy(&m_sem);
}

void CCommonMutex::Lock() {
    const pid_t self = getpid();
    if (m_owner != self) {
        // A signal must not let a waiter through without the semaphore.
        while (sem_wait(&m_sem) != 0 && errno == EINTR) {
        }
        m_owner = self;
    }
    ++m_count;
}

bool CCommonMutex::tryLock() {
    const pid_t self = getpid();
    if (m_owner != self) {
        if (sem_trywait(&m_sem) != 0)
            return false;
        m_owner = self;
    }
    ++m_count;
    return true;
}

void CCommonMutex::Unlock() {
    // A caller that is not the owner leaves the count and the semaphore untouched.
    if (m_owner != getpid())
        return;
    if (m_count == 1)
        m_owner = 0;
    if (--m_count == 0)
        sem_post(&m_sem);
}
