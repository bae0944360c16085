/*
 * Tracks blocks allocated with a source site and reports those never released, plus array blocks
 * released with plain delete. The replaced global operators send every allocation to malloc, but
 * only the file-and-line forms enter a block in the table of the single MemRecord. Every release
 * asks the table to erase the block, unless the thread is already working on the table. An exit
 * handler, registered when the table is made, writes the remaining entries to leak.rec and to
 * standard output.
 */
#include "devlatch/mem_record.h"

#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unistd.h>

namespace {

// The record lives in static storage and is never destroyed, so the table still exists for
// releases made by static destructors and for the exit report.
alignas(MemRecord) unsigned char g_storage[sizeof(MemRecord)];
// Null until Instance first runs; Release skips the table while it is.
MemRecord* g_record = nullptr;

// Set while the tracker works on its own table: the table's own node releases come back
// through the global release operators and must not reach the table again.
thread_local bool t_busy = false;

class BusyScope {
public:
    BusyScope() { t_busy = true; }
    ~BusyScope() { t_busy = false; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
};

class LockScope {
public:
    explicit LockScope(CCommonMutex& mutex) : m_mutex(mutex) { m_mutex.Lock(); }
    ~LockScope() { m_mutex.Unlock(); }
    LockScope(const LockScope&) = delete;
    LockScope& operator=(const LockScope&) = delete;

private:
    CCommonMutex& m_mutex;
};

void ReportAtExit() {
    g_record->Report();
}

// Made during static initialisation, so the exit report is registered before any object
// that could hold a tracked block, and runs after their destructors.
[[maybe_unused]] MemRecord& g_early = MemRecord::Instance();

const char kDashes[] = "------------------------------------------------"
                       "------------------------------------------------\n";

// Formats one line into 512 bytes, cutting longer text, and writes it to out and then to standard
// output.
[[gnu::format(printf, 2, 3)]] void EmitBoth(std::FILE* out, const char* format, ...) {
    char line[512];
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::fputs(line, out);
    std::fputs(line, stdout);
}

void EmitRow(std::FILE* out, const MemOperation& op) {
    // Any mark other than WrongRelease prints as "not free".
    EmitBoth(out, "%-24s%-16ld%-16ld%-#16" PRIXPTR "%-8s%s\n", op.file, static_cast<long>(op.line),
             static_cast<long>(op.size), reinterpret_cast<std::uintptr_t>(op.address),
             op.kind == MemOperation::NewArray ? "new[]" : "new",
             op.mark == MemOperation::WrongRelease ? "use delete" : "not free");
    std::fflush(out);
}

void* Allocate(std::size_t size) {
    // A zero request still gets a distinct block, as operator new requires.
    if (size == 0)
        size = 1;
    for (;;) {
        if (void* block = std::malloc(size))
            return block;
        // Calls the installed new handler and retries, or throws bad_alloc when none is installed.
        std::new_handler handler = std::get_new_handler();
        if (!handler)
            throw std::bad_alloc();
        handler();
    }
}

void* AllocateNoThrow(std::size_t size) noexcept {
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}

void* AllocateAt(std::size_t size, const char* file, int line, MemOperation::Kind kind) {
    void* block = Allocate(size);
    MemOperation record;
    if (file) {
        // Only the part after the last slash is kept, cut to the record's buffer: "src/a/b.cpp"
        // becomes "b.cpp".
        const char* slash = std::strrchr(file, '/');
        std::snprintf(record.file, sizeof record.file, "%s", slash ? slash + 1 : file);
    }
    record.line = line;
    record.size = static_cast<std::uint32_t>(size);
    record.kind = kind;
    record.address = block;
    // The block is entered after it is allocated; if the table cannot grow, the block is returned
    // untracked.
    MemRecord::Instance().Insert(block, &record);
    return block;
}

void Release(void* block, MemOperation::Kind kind) noexcept {
    if (!block)
        return;
    MemRecord* table = MemRecord::Existing();
    // While the thread works on the table, the table's own node releases go straight to free.
    if (table && !t_busy) {
        MemOperation request;
        request.kind = kind;
        request.address = block;
        table->Erase(block, &request);
    }
    std::free(block);
}

} // namespace

MemRecord& MemRecord::Instance() {
    static MemRecord* const made = [] {
        // The record is built in g_storage exactly once, even under concurrent first calls, as a
        // function-local static guarantees.
        MemRecord* record = ::new (static_cast<void*>(g_storage)) MemRecord;
        g_record = record;
        std::atexit(ReportAtExit);
        return record;
    }();
    return *made;
}

MemRecord* MemRecord::Existing() {
    return g_record;
}

MemRecord::MemRecord() : m_pid(getpid()) {}

MemRecord::~MemRecord() = default;

void MemRecord::Insert(void* address, const MemOperation* record) {
    if (!address || !record)
        return;
    // Busy is set before locking, so releases made by the map itself while the entry is written do
    // not re-enter Erase.
    BusyScope busy;
    LockScope lock(m_mutex);
    try {
        m_records[address] = *record;
    } catch (const std::bad_alloc&) {
        // The block stays usable; it only goes untracked.
    }
}

void MemRecord::Erase(void* address, const MemOperation* request) {
    if (!address || !request)
        return;
    // Untracked blocks leave here without taking the lock; the lookup is repeated once the lock is
    // held.
    if (m_records.find(address) == m_records.end())
        return;
    BusyScope busy;
    LockScope lock(m_mutex);
    auto found = m_records.find(address);
    if (found == m_records.end())
        return;
    // Only a plain delete of a block from new[] is logged; the entry is still erased and the
    // caller frees the block either way.
    if (request->kind == MemOperation::Delete && found->second.kind == MemOperation::NewArray) {
        MemOperation wrong = found->second;
        wrong.mark = MemOperation::WrongRelease;
        try {
            m_wrongReleases.push_back(wrong);
        } catch (const std::bad_alloc&) {
        }
    }
    m_records.erase(found);
}

void MemRecord::Report() {
    BusyScope busy;
    LockScope lock(m_mutex);
    // Nothing is written, not even leak.rec, when the table and the list are both empty.
    if (m_records.empty() && m_wrongReleases.empty())
        return;
    std::puts("MemRecord : We think there's some memory leak happened, please check the leak.rec "
              "file for detail.\r");
    // When leak.rec cannot be opened, out falls back to standard output.
    std::FILE* out = std::fopen("leak.rec", "w");
    if (!out)
        out = stdout;
    // The count adds live entries and wrong releases: 3 unreleased blocks and 1 wrong delete
    // report 4.
    EmitBoth(out, "Memory leak %ld times, description as below:\n\n",
             static_cast<long>(m_records.size() + m_wrongReleases.size()));
    EmitBoth(out, "%-24s%-16s%-16s%-16s%-8s%s\n", "FILE NAME", "LINE NUMBER", "MEMORY SIZE",
             "POINTER", "ALLOC", "LEAK REASON");
    EmitBoth(out, "%s", kDashes);
    for (const auto& [address, record] : m_records)
        EmitRow(out, record);
    for (const auto& record : m_wrongReleases)
        EmitRow(out, record);
    EmitBoth(out, "%s", kDashes);
    if (out != stdout)
        std::fclose(out);
}

void MemRecord::GetMsgFilePath(char (&out)[64]) const {
    std::memcpy(out, m_msgFilePath, sizeof out);
}

// Prints a marked name for seven errno values, such as "---EINTR---" for EINTR, and
// "---Undefined---" for any other.
void DecodeErr(int err) {
    const char* text = "---Undefined---";
    switch (err) {
    case EFAULT:
        text = "---EFAULT---";
        break;
    case EINTR:
        text = "---EINTR---";
        break;
    case ENOMEM:
        text = "---ENOMEM---";
        break;
    case EACCES:
        text = "---EACCES---";
        break;
    case EINVAL:
        text = "---EINVAL---";
        break;
    case EAGAIN:
        text = "---EAGAIN---";
        break;
    case EIDRM:
        text = "---EIDRM---";
        break;
    default:
        break;
    }
    std::puts(text);
}

// Every ordinary allocation and release goes through malloc and free, so a release
// always matches its allocation whichever operator took the block.
void* operator new(std::size_t size) {
    return Allocate(size);
}
void* operator new[](std::size_t size) {
    return Allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return AllocateNoThrow(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return AllocateNoThrow(size);
}

// Only the two file-and-line forms record a block in the table.
void* operator new(std::size_t size, const char* file, int line) {
    return AllocateAt(size, file, line, MemOperation::New);
}
void* operator new[](std::size_t size, const char* file, int line) {
    return AllocateAt(size, file, line, MemOperation::NewArray);
}

void operator delete(void* block) noexcept {
    Release(block, MemOperation::Delete);
}
void operator delete[](void* block) noexcept {
    Release(block, MemOperation::DeleteArray);
}
void operator delete(void* block, std::size_t) noexcept {
    Release(block, MemOperation::Delete);
}
void operator delete[](void* block, std::size_t) noexcept {
    Release(block, MemOperation::DeleteArray);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    Release(block, MemOperation::Delete);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    Release(block, MemOperation::DeleteArray);
}
// Reached only when a constructor throws after an allocation with a source site.
void operator delete(void* block, const char*, int) noexcept {
    Release(block, MemOperation::Delete);
}
void operator delete[](void* block, const char*, int) noexcept {
    Release(block, MemOperation::DeleteArray);
}
