/*
 * files.cpp - the drop files on a Linux file system, as DOS showed them.
 *
 * Names are looked up case-blind within their directory: the exact name
 * first, else the first entry that matches it ignoring case (a folder's
 * names are read once and kept while the folder is unchanged).  Text files
 * are read as their bytes stand, line by line (a Ctrl-Z ends the text) and
 * then the rest, for a write-back that keeps what it did not change.
 * A file is replaced by building the new one under a temporary name
 * beside it, with the old one's mode, group and owner, and putting it in
 * the old one's place whole, so a failed write never leaves half a drop
 * file and never writes through a symbolic link; a file the host changed
 * meanwhile is left as the host made it.  A temporary carries its writer's
 * process id and a lock while the writer lives, so that the next door can
 * tell one left by a killed writer and remove it.  Record files are opened
 * as they stand, never created or truncated.  No heap: a small table of
 * handles with fixed buffers.
 */
#include "pf_os.h"
#include "wk_platform.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <signal.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

enum { FILE_FREE, FILE_TEXT_READ, FILE_RECORD };

#define FILE_SLOTS 8
#define FILE_PATH 1024
#define FILE_BUF 4096

typedef struct pf_file {
    int kind;
    int fd;
    int len;   /* bytes in buf (read: filled, write: pending) */
    int pos;   /* read position in buf */
    int ended; /* read: end of the text (end of file or Ctrl-Z) */
    int eof;   /* read: the file's own end reached */
    unsigned char buf[FILE_BUF];
} pf_file;

static pf_file files[FILE_SLOTS];
static int slots_used; /* slots at or above this were never used: no need
                            to touch their pages at exit */

/* A free slot, or -1. */
static int file_slot(void)
{
    for (int i = 0; i < FILE_SLOTS; i++)
        if (files[i].kind == FILE_FREE)
            return i;
    return -1;
}

/* Give slot to a newly opened descriptor of the given kind; the handle. */
static int file_take(int slot, int kind, int fd)
{
    pf_file *f = &files[slot];
    if (slot >= slots_used)
        slots_used = slot + 1;
    f->kind = kind;
    f->fd = fd;
    f->len = f->pos = 0;
    f->ended = f->eof = 0;
    return slot;
}

/* The slot of an open handle of the given kind, or 0. */
static pf_file *file_get(int handle, int kind)
{
    if (handle < 0 || handle >= FILE_SLOTS || files[handle].kind != kind)
        return 0;
    return &files[handle];
}

/* Split a path at its last '/' into directory (or ".") and base name. */
static int file_split(const char *path, char *dir, int dir_size, const char **base)
{
    const char *slash = strrchr(path, '/');
    if (!slash) {
        snprintf(dir, dir_size, ".");
        *base = path;
        return 1;
    }
    int n = (int)(slash - path);
    if (n == 0)
        n = 1; /* the root */
    if (n >= dir_size)
        return 0;
    memcpy(dir, path, n);
    dir[n] = 0;
    *base = slash + 1;
    return 1;
}

/* The names of the folder read last, each ended by a zero byte, kept
   while the folder stays as it was, so that the drop-file names looked for
   one after another at start-up cost one reading of the folder and then a
   status each.  A folder changed after the reading shows a newer change
   time; one changed shortly before it (within the file system's coarse
   time step) is not kept, as a change just after could keep the same
   stamp.  Too many names to keep: read each time. */
#define LIST_SETTLED_NS 50000000LL
static struct {
    int valid;
    int len;
    struct stat st;
    /* Whether a write-back's temporary was among the names of the folder
       read last (dir, whether its names were kept or not). */
    int read_temps;
    char dir[FILE_PATH];
    char names[4096]; /* a small folder's names share a page with the rest */
} listing;

/* Non-zero when name has the shape of a write-back's temporary,
   ".BASE.PID.XXXXXX"; its writer's process id in *pid and the length of
   BASE in *base_len. */
static int file_temp_shape(const char *name, long *pid, int *base_len)
{
    int n = (int)strlen(name);
    if (n < 1 + 1 + 1 + 1 + 1 + 6 || name[0] != '.' || name[n - 7] != '.')
        return 0;
    for (int i = n - 6; i < n; i++)
        if (!((name[i] >= '0' && name[i] <= '9') || (name[i] >= 'A' && name[i] <= 'Z') ||
              (name[i] >= 'a' && name[i] <= 'z')))
            return 0;
    int digits_end = n - 7, at = digits_end;
    while (at > 0 && name[at - 1] >= '0' && name[at - 1] <= '9')
        at--;
    if (at == digits_end || digits_end - at > 9 || name[at] == '0' || at < 3 || name[at - 1] != '.')
        return 0;
    long v = 0;
    for (int i = at; i < digits_end; i++)
        v = v * 10 + (name[i] - '0');
    *pid = v;
    *base_len = at - 2;
    return 1;
}

/* Non-zero when two statuses of a folder show no change between them. */
static int file_same_folder(const struct stat *a, const struct stat *b)
{
    return a->st_dev == b->st_dev && a->st_ino == b->st_ino &&
           a->st_mtim.tv_sec == b->st_mtim.tv_sec && a->st_mtim.tv_nsec == b->st_mtim.tv_nsec &&
           a->st_ctim.tv_sec == b->st_ctim.tv_sec && a->st_ctim.tv_nsec == b->st_ctim.tv_nsec;
}

/* Nanoseconds from stamp t to u. */
static long long file_ns_between(const struct timespec *t, const struct timespec *u)
{
    return (long long)(u->tv_sec - t->tv_sec) * 1000000000LL + (u->tv_nsec - t->tv_nsec);
}

/* Read folder dir (its status st) into the listing, which is kept for
   later lookups once the folder has settled; the first name matching base
   ignoring case (when base is given) is put in *match on the way.  1 when
   every name fitted, 0 when they did not or the folder cannot be read. */
static int file_read_names(const char *dir, const struct stat *st, const char *base,
                           const char **match)
{
    static char one[256];
    listing.valid = 0;
    listing.len = 0;
    struct timespec start;
    clock_gettime(CLOCK_REALTIME, &start);
    /* The folder's entries straight from the system, a batch at a time
       on the stack (opendir would take a 32 KB buffer from the heap). */
    int d = open(dir, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_DIRECTORY);
    if (d < 0)
        return 0;
    int len = 0, fits = 1;
    snprintf(listing.dir, sizeof listing.dir, "%s", dir);
    listing.read_temps = 0;
    alignas(struct dirent64) char batch[2048];
    ssize_t got = 0, at = 0;
    for (;;) {
        if (at >= got) {
            got = getdents64(d, batch, sizeof batch);
            at = 0;
            if (got <= 0)
                break;
        }
        const struct dirent64 *e = (const struct dirent64 *)(batch + at);
        at += e->d_reclen;
        int n = (int)strlen(e->d_name) + 1;
        long pid;
        int base_len;
        if (e->d_name[0] == '.' && file_temp_shape(e->d_name, &pid, &base_len))
            listing.read_temps = 1;
        if (base && !*match && strcasecmp(e->d_name, base) == 0 && n <= (int)sizeof one) {
            memcpy(one, e->d_name, (size_t)n);
            *match = one;
        }
        if (fits && len + n <= (int)sizeof listing.names) {
            memcpy(listing.names + len, e->d_name, (size_t)n);
            len += n;
        } else {
            fits = 0;
        }
    }
    close(d);
    if (!fits)
        return 0;
    listing.len = len;
    const struct timespec *changed =
        file_ns_between(&st->st_mtim, &st->st_ctim) > 0 ? &st->st_ctim : &st->st_mtim;
    if (file_ns_between(changed, &start) > LIST_SETTLED_NS) {
        listing.st = *st;
        listing.valid = 1;
    }
    return 1;
}

/* The listing's entry for base: the exact name, else the first that
   matches it ignoring case; 0 when none does. */
static const char *file_in_listing(const char *base)
{
    const char *blind = 0;
    for (int at = 0; at < listing.len; at += (int)strlen(listing.names + at) + 1) {
        const char *name = listing.names + at;
        if (strcmp(name, base) == 0)
            return name;
        if (!blind && strcasecmp(name, base) == 0)
            blind = name;
    }
    return blind;
}

/* Non-zero when the kept listing is folder dir's, with status st. */
static int file_listing_kept(const char *dir, const struct stat *st)
{
    return listing.valid && strcmp(listing.dir, dir) == 0 && file_same_folder(&listing.st, st);
}

/* The first name in folder dir that matches base ignoring case, or 0. */
static const char *file_listed(const char *dir, const char *base)
{
    struct stat st;
    if (stat(dir, &st) != 0)
        return 0;
    if (file_listing_kept(dir, &st))
        return file_in_listing(base);
    const char *match = 0;
    file_read_names(dir, &st, base, &match);
    return match;
}

/* The name in path's folder that matches its last part ignoring case;
   0 when none does (out then holds the path as given). */
static int file_resolve_blind(const char *path, char *out, int out_size)
{
    snprintf(out, out_size, "%s", path);
    char dir[FILE_PATH];
    const char *base;
    if (!file_split(path, dir, sizeof dir, &base) || !base[0])
        return 0;
    const char *name = file_listed(dir, base);
    int dir_len = (int)(base - path);
    if (!name || dir_len + (int)strlen(name) >= out_size) {
        snprintf(out, out_size, "%s", path);
        return 0;
    }
    memcpy(out + dir_len, name, strlen(name) + 1);
    return 1;
}

/* The name that exists for path, ignoring the case of its last part;
   0 when nothing matches (out then holds the path as given).  *exact is
   set when path itself exists, its status then in *st. */
static int file_resolve(const char *path, char *out, int out_size, struct stat *st = 0,
                        int *exact = 0)
{
    struct stat mine;
    if (!st)
        st = &mine;
    if (exact)
        *exact = 0;
    if (!path || !path[0] || (int)strlen(path) >= out_size)
        return 0;
    if (stat(path, st) == 0) {
        snprintf(out, out_size, "%s", path);
        if (exact)
            *exact = 1;
        return 1;
    }
    return file_resolve_blind(path, out, out_size);
}

/* Give a new file the old one's mode, group and (as root) owner (old is
   its status, 0 when there is none: the new file then gets the mode the
   umask leaves).  0 when the old file's group or owner cannot be kept. */
static int file_take_old_rights(int fd, const struct stat *old)
{
    if (!old) {
        mode_t mask = umask(0);
        umask(mask);
        return fchmod(fd, 0666 & ~mask) == 0;
    }
    struct stat mine;
    if (fstat(fd, &mine) != 0)
        return 0;
    uid_t uid = geteuid() == 0 && old->st_uid != mine.st_uid ? old->st_uid : (uid_t)-1;
    gid_t gid = old->st_gid != mine.st_gid ? old->st_gid : (gid_t)-1;
    if ((uid != (uid_t)-1 || gid != (gid_t)-1) && fchown(fd, uid, gid) != 0)
        return 0;
    /* fchmod after fchown: a change of owner clears the set-id bits. */
    return fchmod(fd, old->st_mode & 07777) == 0;
}

/* The temporary beside target, ".NAME.PID.XXXXXX", opened and locked for
   as long as its writer holds it open; -1 when it cannot be made. */
static int file_temp_beside(const char *target, char *temp, int temp_size)
{
    char dir[FILE_PATH];
    const char *base;
    if (!file_split(target, dir, sizeof dir, &base) || !base[0])
        return -1;
    int n = snprintf(temp, temp_size, "%.*s.%s.%ld.XXXXXX", (int)(base - target), target, base,
                     (long)getpid());
    if (n < 0 || n >= temp_size) {
        errno = ENAMETOOLONG;
        return -1;
    }
    int fd = mkostemp(temp, O_CLOEXEC);
    /* The lock tells a sweeping door that this writer lives (it goes with
       the process); a file system without locks still has the process id. */
    if (fd >= 0)
        flock(fd, LOCK_EX | LOCK_NB);
    return fd;
}

/* Non-zero when status st shows the file of id as it stood: the same
   inode and size, the same modification stamp and (with_ctime) change
   stamp. */
static int file_as_it_stood(const struct stat *st, const pf_file_id *id, int with_ctime)
{
    return (uint64_t)st->st_dev == id->dev && (uint64_t)st->st_ino == id->ino &&
           (int64_t)st->st_size == id->size &&
           (int64_t)st->st_mtim.tv_sec * 1000000000 + st->st_mtim.tv_nsec == id->mtime_ns &&
           (!with_ctime ||
            (int64_t)st->st_ctim.tv_sec * 1000000000 + st->st_ctim.tv_nsec == id->ctime_ns);
}

extern "C" {

/* Find a plain file (case-blind); its modification stamp in nanoseconds. */
int pf_find_first(const char *path, int64_t *stamp)
{
    char name[FILE_PATH];
    struct stat st;
    int exact;
    /* The exact name's status comes with the lookup; a name found ignoring
       case is asked for its own. */
    if (!file_resolve(path, name, sizeof name, &st, &exact) || (!exact && stat(name, &st) != 0) ||
        !S_ISREG(st.st_mode))
        return 0;
    *stamp = (int64_t)st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec;
    return 1;
}

/* Look for count names (at most 32) in folder dir with one reading of
   it, each case-blind with the exact name first; bit i is set when names[i]
   is a plain file there, its stamp in stamps[i].  A folder too big to list
   is asked name by name. */
uint32_t pf_find_names(const char *dir, const char *const *names, int count, int64_t *stamps)
{
    char path[FILE_PATH];
    struct stat st;
    uint32_t found = 0;
    if (!dir || !dir[0])
        dir = ".";
    size_t dir_len = strlen(dir);
    const char *sep = dir[dir_len - 1] == '/' ? "" : "/";
    if (count > 32 || stat(dir, &st) != 0 || !S_ISDIR(st.st_mode))
        return 0;
    int listed = file_listing_kept(dir, &st) || file_read_names(dir, &st, 0, 0);
    for (int i = 0; i < count; i++) {
        /* A listed name is there as it stands: pf_find_first finds it at once. */
        const char *name = listed ? file_in_listing(names[i]) : names[i];
        int n = name ? snprintf(path, sizeof path, "%s%s%s", dir, sep, name) : -1;
        if (n >= 0 && n < (int)sizeof path && pf_find_first(path, &stamps[i]))
            found |= 1u << i;
    }
    return found;
}

/* Non-zero when path names a folder. */
int pf_is_folder(const char *path)
{
    struct stat st;
    return path && path[0] && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

/* Open an existing plain file (found case-blind) into a slot of the given
   kind; the handle, or -1. */
static int file_open_existing(const char *path, int flags, int kind)
{
    char name[FILE_PATH];
    int slot = file_slot();
    if (slot < 0 || !path || !path[0])
        return -1;
    /* The exact name first; the folder is searched only when it is not there. */
    int fd = open(path, flags | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT || (int)strlen(path) >= (int)sizeof name ||
            !file_resolve_blind(path, name, sizeof name))
            return -1;
        fd = open(name, flags | O_CLOEXEC);
        if (fd < 0)
            return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    return file_take(slot, kind, fd);
}

/* Text file for reading line by line; -1 when it fails. */
int pf_text_open(const char *path)
{
    return file_open_existing(path, O_RDONLY, FILE_TEXT_READ);
}

/* The next byte of the file as it stands, -1 at the file's end. */
static int file_byte(pf_file *f)
{
    for (;;) {
        if (f->pos < f->len)
            return f->buf[f->pos++];
        if (f->eof)
            return -1;
        ssize_t n = read(f->fd, f->buf, FILE_BUF);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            f->eof = 1;
            return -1;
        }
        f->len = (int)n;
        f->pos = 0;
    }
}

/* The next byte of the text, -1 at its end; a Ctrl-Z ends the text and
   stays unread, so the bytes after the text still start with it. */
static int text_byte(pf_file *f)
{
    if (f->ended)
        return -1;
    int c = file_byte(f);
    if (c == 0x1A)
        f->pos--;
    if (c < 0 || c == 0x1A) {
        f->ended = 1;
        return -1;
    }
    return c;
}

/* The next line's bytes as they stand (CR kept, through the line feed);
   at most size-1 stored, the rest passed over; the line's length, 0 at
   the end of the text. */
int32_t pf_text_read_line(int handle, char *buf, int size)
{
    pf_file *f = file_get(handle, FILE_TEXT_READ);
    if (!f || size < 1)
        return 0;
    int32_t total = 0;
    int c;
    while ((c = text_byte(f)) >= 0) {
        if (total < size - 1)
            buf[total] = (char)c;
        if (total < INT32_MAX)
            total++;
        if (c == '\n')
            break;
    }
    buf[total < size - 1 ? total : size - 1] = 0;
    return total;
}

/* Every byte left in the file, past the text's end too; at most size
   stored, the count left. */
int32_t pf_text_read_rest(int handle, char *buf, int size)
{
    pf_file *f = file_get(handle, FILE_TEXT_READ);
    if (!f)
        return 0;
    int32_t total = 0;
    int c;
    while ((c = file_byte(f)) >= 0) {
        if (total < size)
            buf[total] = (char)c;
        if (total < INT32_MAX)
            total++;
    }
    f->ended = 1;
    return total;
}

/* The identity of an open file, and its size and stamps; 0 when unknown. */
int pf_file_identity(int handle, pf_file_id *id)
{
    struct stat st;
    if (handle < 0 || handle >= FILE_SLOTS || files[handle].kind == FILE_FREE ||
        files[handle].fd < 0 || fstat(files[handle].fd, &st) != 0)
        return 0;
    id->dev = (uint64_t)st.st_dev;
    id->ino = (uint64_t)st.st_ino;
    id->size = (int64_t)st.st_size;
    id->mtime_ns = (int64_t)st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec;
    id->ctime_ns = (int64_t)st.st_ctim.tv_sec * 1000000000 + st.st_ctim.tv_nsec;
    return 1;
}

/* Say why into a buffer: a reason, and the system's word for errno. */
static int file_why(char *why, int why_size, const char *reason, int err)
{
    if (why && why_size > 0) {
        if (err)
            snprintf(why, why_size, "%s (%s)", reason, strerror(err));
        else
            snprintf(why, why_size, "%s", reason);
    }
    return 0;
}

/* Give up a temporary that is not to take the old file's place. */
static void file_drop_temp(int fd, const char *temp)
{
    unlink(temp);
    close(fd);
}

/* The file changed under the door: the reason, and the answer for it. */
static int file_changed(char *why, int why_size)
{
    file_why(why, why_size, "the host changed it while the door ran", 0);
    return PF_REPLACE_CHANGED;
}

/* Replace the file at path (found case-blind) whole with len bytes: built
   beside it under a temporary name, given its mode, group and owner, and
   renamed over it, without fsync (the host reads it back from the page
   cache; the rename keeps it whole for every reader).  Refused when the
   name is a symbolic link or not a plain file; with expect, left as it is
   when it is no longer that file as it stood, checked before the new file
   is made and again just before the rename.  1 when done; 0 with the old
   file untouched and the reason in why; PF_REPLACE_CHANGED when the host
   changed it. */
int pf_file_replace(const char *path, const void *bytes, int32_t len, const pf_file_id *expect,
                    char *why, int why_size)
{
    char target[FILE_PATH], temp[FILE_PATH];
    if (!path || !path[0] || (int)strlen(path) >= FILE_PATH || len < 0)
        return file_why(why, why_size, "the name is too long", 0);
    /* The exact name first; the folder is searched only when it is not there. */
    snprintf(target, sizeof target, "%s", path);
    struct stat st;
    int old_there = lstat(target, &st) == 0, err = errno;
    if (!old_there && err == ENOENT && file_resolve_blind(path, target, sizeof target)) {
        old_there = lstat(target, &st) == 0;
        err = errno;
    }
    if (!old_there) {
        if (expect)
            return file_why(why, why_size, "it is no longer there", err);
    } else if (S_ISLNK(st.st_mode)) {
        return file_why(why, why_size, "it is a symbolic link", 0);
    } else if (!S_ISREG(st.st_mode)) {
        return file_why(why, why_size, "it is not a plain file", 0);
    } else if (expect && !file_as_it_stood(&st, expect, 1)) {
        return file_changed(why, why_size);
    }
    int fd = file_temp_beside(target, temp, sizeof temp);
    if (fd < 0)
        return file_why(why, why_size, "the new file could not be created", errno);
    const char *p = (const char *)bytes;
    int32_t done = 0;
    while (done < len) {
        ssize_t n = write(fd, p + done, (size_t)(len - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            int err = n < 0 ? errno : ENOSPC;
            file_drop_temp(fd, temp);
            return file_why(why, why_size, "the new file could not be written", err);
        }
        done += (int32_t)n;
    }
    if (!file_take_old_rights(fd, old_there ? &st : 0)) {
        int err = errno;
        file_drop_temp(fd, temp);
        return file_why(why, why_size,
                        "the new file could not take the old one's owner, group or mode", err);
    }
    /* The host may have written or replaced the file meanwhile. */
    struct stat now;
    if (expect && (lstat(target, &now) != 0 || !file_as_it_stood(&now, expect, 1))) {
        file_drop_temp(fd, temp);
        return file_changed(why, why_size);
    }
    if (rename(temp, target) != 0) {
        err = errno;
        file_drop_temp(fd, temp);
        return file_why(why, why_size, "the new file could not take the old one's place", err);
    }
    /* The lock goes with the close, once the name is the file's own. */
    close(fd);
    return 1;
}

/* The name path has on disk, its last part found case-blind. */
void pf_file_disk_name(const char *path, char *out, int out_size)
{
    if (out_size <= 0)
        return;
    out[0] = 0;
    if (path && !file_resolve(path, out, out_size))
        snprintf(out, out_size, "%s", path);
}

/* Remove temporary name in folder dfd when it is a write-back's that its
   writer left: this user's plain file, its writer's process gone and its
   lock free.  1 when removed. */
static int file_sweep_one(int dfd, const char *name, long pid)
{
    struct stat st, open_st;
    if (fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != geteuid())
        return 0;
    /* A living writer, or another process under a reused id: left alone. */
    if (pid == (long)getpid() || kill((pid_t)pid, 0) == 0 || errno != ESRCH)
        return 0;
    int fd = openat(dfd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    /* A writer that still holds its lock lives (one whose process id this
       system does not show, as in another pid namespace). */
    int gone = fstat(fd, &open_st) == 0 && open_st.st_dev == st.st_dev &&
               open_st.st_ino == st.st_ino && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
               unlinkat(dfd, name, 0) == 0;
    close(fd);
    return gone;
}

/* Non-zero when a and b name the same folder as written, a '/' at the
   end or not. */
static int file_same_dir(const char *a, const char *b)
{
    size_t n = strlen(a), m = strlen(b);
    if (n > 1 && a[n - 1] == '/')
        n--;
    if (m > 1 && b[m - 1] == '/')
        m--;
    return n > 0 && n == m && memcmp(a, b, n) == 0;
}

/* Remove the temporaries in folder dir that killed write-backs of the
   given names left; the folder's reading at start-up tells when there are
   none.  The number removed. */
int pf_file_sweep(const char *dir, const char *const *names, int count)
{
    struct stat st;
    if (!dir || !dir[0])
        dir = ".";
    if (file_same_dir(listing.dir, dir) && !listing.read_temps)
        return 0;
    if (stat(dir, &st) != 0 || !S_ISDIR(st.st_mode))
        return 0;
    DIR *d = opendir(dir);
    if (!d)
        return 0;
    int removed = 0;
    struct dirent *e;
    while ((e = readdir(d)) != 0) {
        long pid;
        int base_len;
        if (e->d_name[0] != '.' || !file_temp_shape(e->d_name, &pid, &base_len))
            continue;
        for (int i = 0; i < count; i++) {
            if ((int)strlen(names[i]) == base_len &&
                strncasecmp(e->d_name + 1, names[i], (size_t)base_len) == 0) {
                removed += file_sweep_one(dirfd(d), e->d_name, pid);
                break;
            }
        }
    }
    closedir(d);
    return removed;
}

/* Close a text file. */
void pf_text_close(int handle)
{
    pf_file *f = file_get(handle, FILE_TEXT_READ);
    if (!f)
        return;
    if (f->fd >= 0)
        close(f->fd);
    f->kind = FILE_FREE;
    f->fd = -1;
}

/* Existing record file, untranslated, never created; -1 when it fails. */
int pf_rec_open(const char *path, int writable)
{
    return file_open_existing(path, writable ? O_RDWR : O_RDONLY, FILE_RECORD);
}

/* Length in bytes. */
int32_t pf_rec_length(int handle)
{
    pf_file *f = file_get(handle, FILE_RECORD);
    struct stat st;
    if (!f || fstat(f->fd, &st) != 0)
        return 0;
    return st.st_size > INT32_MAX ? INT32_MAX : (int32_t)st.st_size;
}

/* Move the position to offset bytes from the start; 0 when it cannot. */
int pf_rec_seek(int handle, int32_t offset)
{
    pf_file *f = file_get(handle, FILE_RECORD);
    return f && offset >= 0 && lseek(f->fd, offset, SEEK_SET) == (off_t)offset;
}

/* Read up to n bytes at the current position; the count read. */
int pf_rec_read(int handle, void *buf, int n)
{
    pf_file *f = file_get(handle, FILE_RECORD);
    int done = 0;
    while (f && done < n) {
        ssize_t r = read(f->fd, (char *)buf + done, n - done);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        done += (int)r;
    }
    return done;
}

/* Write n bytes at the current position; the count written. */
int pf_rec_write(int handle, const void *buf, int n)
{
    pf_file *f = file_get(handle, FILE_RECORD);
    int done = 0;
    while (f && done < n) {
        ssize_t w = write(f->fd, (const char *)buf + done, n - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            break;
        done += (int)w;
    }
    return done;
}

/* Close a record file. */
void pf_rec_close(int handle)
{
    pf_file *f = file_get(handle, FILE_RECORD);
    if (!f)
        return;
    close(f->fd);
    f->kind = FILE_FREE;
    f->fd = -1;
}

/* Close every open file. */
void pf_files_close_all(void)
{
    listing.valid = 0;
    for (int i = 0; i < slots_used; i++) {
        if (files[i].kind == FILE_RECORD)
            pf_rec_close(i);
        else if (files[i].kind != FILE_FREE)
            pf_text_close(i);
    }
}

}  // extern "C"
