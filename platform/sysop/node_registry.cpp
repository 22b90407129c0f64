/*
 * node_registry.cpp - the list of a user's running doors.
 *
 * The registry is a file of NR_SLOTS slots of 512 bytes in a socket
 * folder.  A door takes a free slot with an open file description lock,
 * which the kernel lets go however the door ends, so two doors never share
 * one.  The slot also holds a process-shared robust mutex that the door
 * locks while it runs: its word carries the owner's thread id, and when
 * that thread dies (SIGKILL included) the kernel marks the word "owner
 * died".  A reader tells a living door's slot from a dead one's by that
 * word alone, read with the rest of the file: listing every door is an
 * open, a read or two and a close, whatever the count, and asks or wakes no
 * door.  The door changes its entry in place through a mapping of its
 * slot's page (no system call); each slot carries a checksum, so a reader
 * that catches a slot half rewritten reads it again instead of listing
 * garbage.  The folder and the file must be the user's own and closed to
 * others; everything read is range-checked.  pf_sysop.h says where the
 * folders are.
 */
#include "pf_sysop.h"
#include "pf_os.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <stddef.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#define NR_SLOT_SIZE 512
#define NR_PAGE 4096
#define NR_CHUNK 16 /* slots read at once */
static const char nr_magic[4] = {'W', 'K', 'R', '2'};

/* Where each field sits in a slot. */
enum {
    NR_AT_MAGIC = 0,
    NR_AT_SUM = 4,   /* checksum of the bytes from NR_AT_PID on */
    NR_AT_MUTEX = 8, /* the living door's robust mutex */
    NR_AT_PID = 48,
    NR_AT_SINCE = 52,
    NR_AT_NODE = 56,
    NR_AT_PAGING = 58,
    NR_AT_DOOR = 60,
    NR_AT_NAME = 92,
    NR_AT_HANDLE = 128,
    NR_AT_PATH = 164,
};
static_assert(NR_AT_MUTEX + sizeof(pthread_mutex_t) <= NR_AT_PID, "the mutex fits its place");
static_assert(NR_AT_MUTEX % alignof(pthread_mutex_t) == 0, "the mutex is aligned");
static_assert(NR_AT_PATH + NR_PATH_MAX <= NR_SLOT_SIZE, "an entry fits its slot");
static_assert(NR_PAGE % NR_SLOT_SIZE == 0, "a slot never straddles two pages");

/* The slot this process holds, mapped: its page and the slot in it. */
static uint8_t *nr_page;
static uint8_t *nr_mine;

/* A checksum of a slot's body, eight bytes at a time (FNV-1a's primes). */
static uint32_t nr_sum(const uint8_t *slot)
{
    uint64_t h = 14695981039346656037ull;
    for (int i = NR_AT_PID; i < NR_SLOT_SIZE; i += 8) {
        uint64_t w;
        memcpy(&w, slot + i, 8);
        h = (h ^ w) * 1099511628211ull;
    }
    return (uint32_t)(h ^ (h >> 32));
}

/* Copy a text field of size bytes out of a slot, always terminated. */
static void nr_text(char *dest, const uint8_t *field, int size)
{
    memcpy(dest, field, (size_t)size);
    dest[size - 1] = 0;
}

/* A slot's entry when the slot is whole and sound (me: the reader's
   process, whose entry is its own); 0 when it is not. */
static int nr_parse(const uint8_t *slot, int me, nr_entry *e)
{
    if (memcmp(slot + NR_AT_MAGIC, nr_magic, 4) != 0)
        return 0;
    uint32_t sum;
    memcpy(&sum, slot + NR_AT_SUM, 4);
    if (sum != nr_sum(slot))
        return 0;
    int32_t pid;
    uint32_t since;
    int16_t node;
    memcpy(&pid, slot + NR_AT_PID, 4);
    memcpy(&since, slot + NR_AT_SINCE, 4);
    memcpy(&node, slot + NR_AT_NODE, 2);
    if (pid <= 0 || node < 1)
        return 0;
    e->pid = pid;
    e->since = since;
    e->node = node;
    e->paging = slot[NR_AT_PAGING] != 0;
    nr_text(e->door, slot + NR_AT_DOOR, (int)sizeof e->door);
    nr_text(e->name, slot + NR_AT_NAME, (int)sizeof e->name);
    nr_text(e->handle, slot + NR_AT_HANDLE, (int)sizeof e->handle);
    nr_text(e->path, slot + NR_AT_PATH, (int)sizeof e->path);
    if (e->path[0] != '/')
        return 0;
    e->self = pid == me;
    return 1;
}

/* A slot's file lock, which makes it one door's. */
static struct flock nr_range(int slot, short type)
{
    struct flock fl;
    memset(&fl, 0, sizeof fl);
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = (off_t)slot * NR_SLOT_SIZE;
    fl.l_len = NR_SLOT_SIZE;
    return fl;
}

/* Non-zero when the slot's mutex is held by a thread that has not died. */
static int nr_held(const uint8_t *slot)
{
    const pthread_mutex_t *m = (const pthread_mutex_t *)(slot + NR_AT_MUTEX);
    int word = __atomic_load_n(&m->__data.__lock, __ATOMIC_ACQUIRE);
    return (word & FUTEX_TID_MASK) != 0 && !(word & FUTEX_OWNER_DIED);
}

/* Fill a slot's body and checksum from an entry (the mutex is left be). */
static void nr_fill(uint8_t *buf, const nr_entry *e)
{
    memset(buf + NR_AT_PID, 0, NR_SLOT_SIZE - NR_AT_PID);
    int32_t pid = e->pid;
    uint32_t since = e->since;
    int16_t node = (int16_t)e->node;
    memcpy(buf + NR_AT_PID, &pid, 4);
    memcpy(buf + NR_AT_SINCE, &since, 4);
    memcpy(buf + NR_AT_NODE, &node, 2);
    buf[NR_AT_PAGING] = e->paging ? 1 : 0;
    memcpy(buf + NR_AT_DOOR, e->door, strnlen(e->door, sizeof e->door - 1));
    memcpy(buf + NR_AT_NAME, e->name, strnlen(e->name, sizeof e->name - 1));
    memcpy(buf + NR_AT_HANDLE, e->handle, strnlen(e->handle, sizeof e->handle - 1));
    memcpy(buf + NR_AT_PATH, e->path, strnlen(e->path, sizeof e->path - 1));
    uint32_t sum = nr_sum(buf);
    memcpy(buf + NR_AT_MAGIC, nr_magic, 4);
    memcpy(buf + NR_AT_SUM, &sum, 4);
}

extern "C" {

/* The registry of a checked folder; -1 when it is not the user's. */
int nr_open(const char *folder, int create)
{
    int dir = open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return -1;
    struct stat st;
    if (fstat(dir, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
        close(dir);
        return -1;
    }
    int flags = (create ? O_RDWR | O_CREAT : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    int fd = openat(dir, NR_FILE, flags, 0600);
    close(dir);
    if (fd < 0)
        return -1;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1 ||
        (st.st_mode & 077) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

/* Take a free slot, the node's own first; -1 when all are held. */
int nr_take(int fd, int node)
{
    int start = node >= 1 ? (node - 1) % NR_SLOTS : 0;
    for (int i = 0; i < NR_SLOTS; i++) {
        int slot = (start + i) % NR_SLOTS;
        struct flock fl = nr_range(slot, F_WRLCK);
        if (fcntl(fd, F_OFD_SETLK, &fl) == 0)
            return slot;
        if (errno != EAGAIN && errno != EACCES)
            return -1;
    }
    return -1;
}

/* Claim a taken slot for a door: its entry written, its page mapped and
   its mutex locked for as long as the process lives. */
int nr_claim(int fd, int slot, const nr_entry *e)
{
    if (nr_mine)
        return 0;
    uint8_t buf[NR_SLOT_SIZE];
    memset(buf, 0, sizeof buf);
    nr_fill(buf, e);
    /* Written whole first, so that the file reaches past the slot (it is
       never made shorter: others' slots may lie beyond ours). */
    off_t at = (off_t)slot * NR_SLOT_SIZE;
    if (pwrite(fd, buf, sizeof buf, at) != (ssize_t)sizeof buf)
        return 0;
    off_t page = at & ~(off_t)(NR_PAGE - 1);
    void *map = mmap(0, NR_PAGE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, page);
    if (map == MAP_FAILED)
        return 0;
    uint8_t *mine = (uint8_t *)map + (at - page);
    pthread_mutex_t *m = (pthread_mutex_t *)(mine + NR_AT_MUTEX);
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    /* The slot is ours alone (its file lock): a dead owner's mutex is
       made afresh. */
    int ok = pthread_mutex_init(m, &attr) == 0 && pthread_mutex_lock(m) == 0;
    pthread_mutexattr_destroy(&attr);
    if (!ok) {
        munmap(map, NR_PAGE);
        return 0;
    }
    nr_page = (uint8_t *)map;
    nr_mine = mine;
    return 1;
}

/* Rewrite the claimed slot's entry in place. */
void nr_update(const nr_entry *e)
{
    if (nr_mine)
        nr_fill(nr_mine, e);
}

/* Let go of the claimed slot: the mutex unlocked, the page unmapped. */
void nr_release(void)
{
    if (!nr_mine)
        return;
    pthread_mutex_unlock((pthread_mutex_t *)(nr_mine + NR_AT_MUTEX));
    munmap(nr_page, NR_PAGE);
    nr_page = nr_mine = 0;
}

/* Visit each living door of an open registry, in slot order. */
void nr_each_in(int fd, nr_visit visit, void *ctx)
{
    PF_COLD static uint8_t chunk[NR_CHUNK * NR_SLOT_SIZE];
    struct stat st;
    if (fstat(fd, &st) != 0)
        return;
    int me = (int)getpid();
    int slots = (int)(st.st_size / NR_SLOT_SIZE);
    if (slots > NR_SLOTS)
        slots = NR_SLOTS;
    for (int first = 0; first < slots; first += NR_CHUNK) {
        int n = slots - first < NR_CHUNK ? slots - first : NR_CHUNK;
        ssize_t got = pread(fd, chunk, (size_t)n * NR_SLOT_SIZE, (off_t)first * NR_SLOT_SIZE);
        if (got <= 0)
            return;
        n = (int)(got / NR_SLOT_SIZE);
        for (int i = 0; i < n; i++) {
            uint8_t *slot = chunk + i * NR_SLOT_SIZE;
            if (memcmp(slot, nr_magic, 4) != 0)
                continue;
            nr_entry e;
            int whole = nr_parse(slot, me, &e);
            /* Caught while its door rewrote it: read it again. */
            for (int again = 0; !whole && again < 3; again++)
                whole = pread(fd, slot, NR_SLOT_SIZE, (off_t)(first + i) * NR_SLOT_SIZE) ==
                            NR_SLOT_SIZE &&
                        nr_parse(slot, me, &e);
            if (whole && nr_held(slot))
                visit(&e, ctx);
        }
    }
}

/* Visit each living door of this user in every socket folder; own_fd, when
   not -1, is the registry of own_folder already open. */
void nr_each(int own_fd, const char *own_folder, nr_visit visit, void *ctx)
{
    char folders[2][256];
    int nfolders = 0;
    for (int which = 0; which < 2; which++)
        if (sysop_folder_at(which, folders[nfolders], sizeof folders[nfolders]))
            nfolders++;
    if (nfolders == 2 && strcmp(folders[0], folders[1]) == 0)
        nfolders = 1;
    for (int i = 0; i < nfolders; i++) {
        if (own_fd >= 0 && own_folder && strcmp(folders[i], own_folder) == 0) {
            nr_each_in(own_fd, visit, ctx);
            continue;
        }
        int fd = nr_open(folders[i], 0);
        if (fd < 0)
            continue;
        nr_each_in(fd, visit, ctx);
        close(fd);
    }
}
}
