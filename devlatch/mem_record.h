#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <sys/types.h>

#include "devlatch/common_mutex.h"

// One block as the tracker keeps it, or one release request.
struct MemOperation {
    enum Kind : std::int32_t { New = 0, NewArray = 1, Delete = 2, DeleteArray = 3 };
    enum Mark : std::uint16_t { Normal = 0, WrongRelease = 1 };

    char file[32] = {};
    std::int32_t line = 0;
    std::uint32_t size = 0;
    std::int32_t kind = New;
    void* address = nullptr;
    std::uint16_t mark = Normal;
};

// The process-wide table of blocks taken with a source site. It is built before main
// and never destroyed, so releases made by static objects at exit still find it; what
// is left over is reported once at exit.
class MemRecord {
public:
    static MemRecord& Instance();
    // Null until the table exists (releases may come before it does).
    static MemRecord* Existing();

    MemRecord();
    MemRecord(const MemRecord&) = delete;
    MemRecord& operator=(const MemRecord&) = delete;
    virtual ~MemRecord();

    void Insert(void* address, const MemOperation* record);
    void Erase(void* address, const MemOperation* request);
    // Writes "leak.rec" and the same to standard output when anything is left over.
    void Report();

    void GetMsgFilePath(char (&out)[64]) const;
    const char* GetMsgFilePath() const { return m_msgFilePath; }

private:
    std::map<void*, MemOperation> m_records;
    std::list<MemOperation> m_wrongReleases;
    CCommonMutex m_mutex;
    char m_msgFilePath[64] = {};
    pid_t m_pid;
};

void DecodeErr(int err);

// Allocation with its source site; use TRACK_NEW from "devlatch/track_new.h".
void* operator new(std::size_t size, const char* file, int line);
void* operator new[](std::size_t size, const char* file, int line);
void operator delete(void* block, const char* file, int line) noexcept;
void operator delete[](void* block, const char* file, int line) noexcept;
