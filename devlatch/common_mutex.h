#pragma once

#include <semaphore.h>
#include <sys/types.h>

// A counting lock on an unnamed semaphore. Ownership is kept by process ID, so the
// process that holds it may take it again (it nests) without blocking.
class CCommonMutex {
public:
    CCommonMutex();
    CCommonMutex(const CCommonMutex&) = delete;
    CCommonMutex& operator=(const CCommonMutex&) = delete;
    virtual ~CCommonMutex();

    void Lock();
    bool tryLock();
    void Unlock();

private:
    sem_t m_sem;
    int m_count = 0;
    pid_t m_owner = 0;
};
