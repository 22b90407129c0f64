/*
 * wk_shared.cpp - data files shared by the doors of all nodes: the lock a
 * door waits for with the kernel running, and the whole replacement.
 *
 * The platform tries a lock without waiting (shared_data.cpp); wk_lock
 * tries again once a tick, sleeping in the event loop between tries and
 * running a kernel pass each time, so carrier, the time limit and the
 * sysop's keys keep working and a caller who hangs up ends the call as
 * anywhere else.  Nothing spins: the sleep between tries does not end for
 * input, which the door is not taking meanwhile.
 */
#include "wk_kit.h"

extern "C" {

/* Lock a shared file, waiting up to seconds with the kernel running. */
int16_t wk_lock(const char *path, int16_t seconds)
{
    if (!wk_kit.inited)
        wk_init();
    uint32_t start = pf_ticks();
    /* 18.2 ticks a second, counted in 32 bits. */
    uint32_t limit = seconds > 0 ? (uint32_t)seconds * 182u / 10u : 0;
    for (;;) {
        int lock = pf_lock_try(path);
        if (lock != -1)
            return (int16_t)lock;
        if (pf_ticks() - start >= limit)
            return -1;
        wk_kernal();
        pf_idle_sleep_until(pf_ticks() + 1);
    }
}

/* Let go of a lock from wk_lock. */
void wk_unlock(int16_t lock)
{
    pf_unlock(lock);
}

/* Replace a file whole, so that old or new is seen entire. */
int16_t wk_replace_file(const char *path, const void *data, int32_t len)
{
    if (!wk_kit.inited)
        wk_init();
    if (!data && len > 0)
        return 0;
    return (int16_t)pf_replace_file(path, data ? data : "", len);
}
}
