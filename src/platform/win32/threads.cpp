// The thread primitives of platform.h on KERNEL32: CreateThread, slim
// reader/writer locks and condition variables.
#include <windows.h>

#include "platform.h"

static_assert(sizeof(SRWLOCK) == sizeof(void*) && sizeof(CONDITION_VARIABLE) == sizeof(void*),
              "thread_lock holds one SRWLOCK and one CONDITION_VARIABLE");

namespace {

SRWLOCK* srw_lock(thread_lock* lock) { return reinterpret_cast<SRWLOCK*>(&lock->lock); }

CONDITION_VARIABLE* condition(thread_lock* lock) { return reinterpret_cast<CONDITION_VARIABLE*>(&lock->changed); }

DWORD WINAPI run_body(void* body)
{
    reinterpret_cast<void (*)()>(body)();
    return 0;
}

}  // namespace

int start_thread(thread_handle* handle, void (*body)(), uint32_t stack_size)
{
    // The size is what the stack may grow to (reserved), not what it takes
    // at the start.
    handle->handle = CreateThread(nullptr, stack_size, run_body, reinterpret_cast<void*>(body),
                                  STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    return handle->handle != nullptr ? 0 : -1;
}

uint32_t cpu_count()
{
    DWORD_PTR process_mask = 0;
    DWORD_PTR system_mask = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) == 0) {
        return 1;
    }
    uint32_t count = 0;
    for (; process_mask != 0; process_mask &= process_mask - 1) {
        count++;
    }
    return count > 1 ? count : 1;
}

void join_thread(thread_handle* handle)
{
    WaitForSingleObject(handle->handle, INFINITE);
    CloseHandle(handle->handle);
}

void lock_create(thread_lock* lock)
{
    InitializeSRWLock(srw_lock(lock));
    InitializeConditionVariable(condition(lock));
}

void lock_take(thread_lock* lock) { AcquireSRWLockExclusive(srw_lock(lock)); }

void lock_release(thread_lock* lock) { ReleaseSRWLockExclusive(srw_lock(lock)); }

// At most LOCK_WAIT_LIMIT_MS, as on every target with threads: the caller
// looks again at what it waits for, so a wake-up lost costs no more.
void lock_wait(thread_lock* lock)
{
    SleepConditionVariableSRW(condition(lock), srw_lock(lock), LOCK_WAIT_LIMIT_MS, 0);
}

void lock_announce(thread_lock* lock) { WakeAllConditionVariable(condition(lock)); }
