/*
 * shared_data.cpp - data files that the doors of all nodes share: their
 * locks and their whole replacement.
 *
 * A lock is an open file description lock on a file beside the data,
 * NAME.lock, made when missing and never removed (removing it would let
 * two doors lock two different files of one name).  The data file itself
 * is replaced by rename, so its inode changes and could not carry the lock.
 * The kernel drops an open file description lock when its last descriptor
 * closes, so a lock ends with the door however the door ends, SIGKILL
 * included; the descriptors are close-on-exec, so a program the door
 * starts does not keep one.  Locks of one file nest within the process.
 *
 * A replacement is written to .NAME.PID.tmp in the same folder, made
 * durable (fsync: the data outlives calls and a power cut must not leave
 * an empty file in its place), renamed over NAME and the folder synced.  A
 * temporary left by a writer that was killed is removed by the next one.
 */
#include "pf_os.h"
#include "wk_platform.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#define SD_LOCKS 16
#define SD_PATH 512

/* One lock held: its descriptor, its file and how often it is taken. */
static struct {
    int fd;
    uint64_t dev, ino;
    int count;
} sd_locks[SD_LOCKS];
static int sd_ready;

/* The lock table, all free at first use. */
static void sd_table(void)
{
    if (sd_ready)
        return;
    for (auto &l : sd_locks)
        l.fd = -1;
    sd_ready = 1;
}

/* Split path into its folder (".": none given) and its last name. */
static int sd_split(const char *path, char *folder, const char **name)
{
    const char *slash = strrchr(path, '/');
    if (!slash) {
        strcpy(folder, ".");
        *name = path;
    } else {
        size_t n = slash == path ? 1 : (size_t)(slash - path);
        memcpy(folder, path, n);
        folder[n] = 0;
        *name = slash + 1;
    }
    return (*name)[0] != 0;
}

/* Remove .NAME.PID.tmp files of writers that no longer run. */
static void sd_sweep(const char *folder, const char *name)
{
    DIR *dir = opendir(folder);
    if (!dir)
        return;
    size_t nlen = strlen(name);
    struct dirent *e;
    while ((e = readdir(dir)) != 0) {
        const char *d = e->d_name;
        if (d[0] != '.' || strncmp(d + 1, name, nlen) != 0 || d[1 + nlen] != '.')
            continue;
        char *end;
        long pid = strtol(d + 2 + nlen, &end, 10);
        if (pid <= 0 || end == d + 2 + nlen || strcmp(end, ".tmp") != 0)
            continue;
        if (kill((pid_t)pid, 0) == 0 || errno != ESRCH)
            continue;
        char stale[SD_PATH];
        if (snprintf(stale, sizeof stale, "%s/%s", folder, d) < (int)sizeof stale)
            unlink(stale);
    }
    closedir(dir);
}

/* Write every byte; 0 when it could not. */
static int sd_write_all(int fd, const void *bytes, int32_t len)
{
    const char *p = (const char *)bytes;
    while (len > 0) {
        ssize_t n = write(fd, p, (size_t)len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return 0;
        }
        p += n;
        len -= (int32_t)n;
    }
    return 1;
}

/* Say why a replacement failed, once, for the sysop. */
static int sd_failed(const char *path, const char *what, int err)
{
    char line[SD_PATH + 160];
    snprintf(line, sizeof line, "%.400s was not replaced: %s (%s); the old file is kept", path,
             what, strerror(err));
    pf_warn_line(line);
    return 0;
}

extern "C" {

/* Try once to lock the shared file path against every other process. */
int pf_lock_try(const char *path)
{
    sd_table();
    char lock[SD_PATH];
    if (!path || !path[0] || snprintf(lock, sizeof lock, "%s.lock", path) >= (int)sizeof lock)
        return -2;
    int fd = open(lock, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
        return -2;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -2;
    }
    int free_slot = -1;
    for (int i = 0; i < SD_LOCKS; i++) {
        if (sd_locks[i].fd >= 0 && sd_locks[i].dev == (uint64_t)st.st_dev &&
            sd_locks[i].ino == (uint64_t)st.st_ino) {
            /* Held already by this door: taken again. */
            close(fd);
            sd_locks[i].count++;
            return i;
        }
        if (sd_locks[i].fd < 0 && free_slot < 0)
            free_slot = i;
    }
    struct flock fl;
    memset(&fl, 0, sizeof fl);
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    if (free_slot < 0 || fcntl(fd, F_OFD_SETLK, &fl) != 0) {
        int busy = free_slot >= 0 && (errno == EAGAIN || errno == EACCES);
        close(fd);
        return busy ? -1 : -2;
    }
    sd_locks[free_slot].fd = fd;
    sd_locks[free_slot].dev = (uint64_t)st.st_dev;
    sd_locks[free_slot].ino = (uint64_t)st.st_ino;
    sd_locks[free_slot].count = 1;
    return free_slot;
}

/* Let go of a lock once; the last let-go ends it. */
void pf_unlock(int handle)
{
    sd_table();
    if (handle < 0 || handle >= SD_LOCKS || sd_locks[handle].fd < 0)
        return;
    if (--sd_locks[handle].count > 0)
        return;
    close(sd_locks[handle].fd);
    sd_locks[handle].fd = -1;
}

/* Replace the file at path whole, old or new seen entire at any moment. */
int pf_replace_file(const char *path, const void *bytes, int32_t len)
{
    char folder[SD_PATH], temp[SD_PATH];
    const char *name;
    if (!path || strlen(path) >= SD_PATH - 32 || len < 0 || !sd_split(path, folder, &name))
        return sd_failed(path ? path : "(none)", "the name cannot be used", EINVAL);
    struct stat st;
    int old = lstat(path, &st) == 0;
    if (old && S_ISLNK(st.st_mode))
        return sd_failed(path, "it is a symbolic link", EPERM);
    if (old && !S_ISREG(st.st_mode))
        return sd_failed(path, "it is not a plain file", EPERM);
    if (!old && errno != ENOENT)
        return sd_failed(path, "it cannot be looked at", errno);
    sd_sweep(folder, name);
    if (snprintf(temp, sizeof temp, "%s/.%s.%d.tmp", folder, name, (int)getpid()) >=
        (int)sizeof temp)
        return sd_failed(path, "the name cannot be used", ENAMETOOLONG);
    /* A name left by an earlier process of this number is stale. */
    unlink(temp);
    int fd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, old ? 0600 : 0666);
    if (fd < 0)
        return sd_failed(path, "the new file cannot be made", errno);
    int ok = sd_write_all(fd, bytes, len);
    const char *what = "the new file cannot be written";
    if (ok && old) {
        /* The old file's group (when ours to give) and mode. */
        /* A group the user is not in leaves the user's own. */
        int ignored = fchown(fd, (uid_t)-1, st.st_gid);
        (void)ignored;
        ok = fchmod(fd, st.st_mode & 07777) == 0;
        what = "the new file cannot take the old one's mode";
    }
    if (ok) {
        ok = fsync(fd) == 0;
        what = "the new file cannot be made durable";
    }
    int err = errno;
    if (close(fd) != 0 && ok) {
        ok = 0;
        err = errno;
    }
    if (ok && rename(temp, path) != 0) {
        ok = 0;
        err = errno;
        what = "the new file cannot take the old one's place";
    }
    if (!ok) {
        unlink(temp);
        return sd_failed(path, what, err);
    }
    int dir = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return 1;
}
}

/* Let go of every lock (between tests: wk_testing.h). */
void pf_locks_release_all(void)
{
    sd_table();
    for (auto &l : sd_locks) {
        if (l.fd >= 0)
            close(l.fd);
        l.fd = -1;
        l.count = 0;
    }
}
