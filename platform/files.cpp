/*
 * files.cpp - the drop files on a Linux file system, as DOS showed them.
 *
 * Names are looked up case-blind within their directory: the exact name
 * first, else the first entry that matches it ignoring case (a folder's
 * names are read once and kept while the folder is unchanged).  Text files
 * read as DOS text (CR dropped, Ctrl-Z ends the file) and write LF as
 * CR LF; a created text file is built under a temporary name beside the
 * old one and renamed over it whole on commit, so a failed write never
 * leaves half a drop file.  Record files are opened as they stand, never
 * created or truncated.  No heap: a small table of handles with fixed
 * buffers.
 */
#include "wk_platform.h"
#include "pf_internal.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

enum { FILE_FREE, FILE_TEXT_READ, FILE_TEXT_WRITE, FILE_RECORD };

#define FILE_SLOTS 8
#define FILE_PATH 1024
#define FILE_BUF 4096

typedef struct pf_file {
    int kind;
    int fd;
    int len;            /* bytes in buf (read: filled, write: pending) */
    int pos;            /* read position in buf */
    int ended;          /* read: end of file or Ctrl-Z seen */
    int failed;         /* write: a write has failed */
    int committed;      /* write: the new file has taken the old one's place */
    char target[FILE_PATH];
    char temp[FILE_PATH];
    unsigned char buf[FILE_BUF];
} pf_file;

static pf_file files[FILE_SLOTS];
static int slots_used;   /* slots at or above this were never used: no need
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
    f->ended = f->failed = f->committed = 0;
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
    char dir[FILE_PATH];
    struct stat st;
    char names[4096];
    int len;
} listing;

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

/* The first name in folder dir that matches base ignoring case, or 0. */
static const char *file_listed(const char *dir, const char *base)
{
    static char one[256];
    struct stat st;
    if (stat(dir, &st) != 0)
        return 0;
    if (!(listing.valid && strcmp(listing.dir, dir) == 0 && file_same_folder(&listing.st, &st))) {
        listing.valid = 0;
        struct timespec start;
        clock_gettime(CLOCK_REALTIME, &start);
        DIR *d = opendir(dir);
        if (!d)
            return 0;
        int len = 0, fits = 1, found = 0;
        struct dirent *e;
        while ((e = readdir(d)) != 0) {
            int n = (int)strlen(e->d_name) + 1;
            if (!found && strcasecmp(e->d_name, base) == 0 && n <= (int)sizeof one) {
                memcpy(one, e->d_name, (size_t)n);
                found = 1;
            }
            if (fits && len + n <= (int)sizeof listing.names) {
                memcpy(listing.names + len, e->d_name, (size_t)n);
                len += n;
            } else {
                fits = 0;
            }
        }
        closedir(d);
        const struct timespec *changed =
            file_ns_between(&st.st_mtim, &st.st_ctim) > 0 ? &st.st_ctim : &st.st_mtim;
        if (fits && file_ns_between(changed, &start) > LIST_SETTLED_NS) {
            memcpy(listing.dir, dir, strlen(dir) + 1);
            listing.st = st;
            listing.len = len;
            listing.valid = 1;
        }
        return found ? one : 0;
    }
    for (int at = 0; at < listing.len; at += (int)strlen(listing.names + at) + 1)
        if (strcasecmp(listing.names + at, base) == 0)
            return listing.names + at;
    return 0;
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
    snprintf(out, out_size, "%s", path);
    if (stat(path, st) == 0) {
        if (exact)
            *exact = 1;
        return 1;
    }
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

extern "C" {

/* Find a plain file (case-blind); its stamp as DOS date and time words. */
int pf_find_first(const char *path, uint16_t *date, uint16_t *time)
{
    char name[FILE_PATH];
    struct stat st;
    int exact;
    /* The exact name's status comes with the lookup; a name found ignoring
       case is asked for its own. */
    if (!file_resolve(path, name, sizeof name, &st, &exact) || (!exact && stat(name, &st) != 0) ||
        !S_ISREG(st.st_mode))
        return 0;
    struct tm tm;
    time_t t = st.st_mtime;
    localtime_r(&t, &tm);
    int year = tm.tm_year + 1900 - 1980;
    /* DOS stamps span 1980 to 2107; outside that the nearest end. */
    if (year < 0) {
        *date = (1 << 5) | 1;
        *time = 0;
        return 1;
    }
    if (year > 127) {
        *date = (uint16_t)((127 << 9) | (12 << 5) | 31);
        *time = (uint16_t)((23 << 11) | (59 << 5) | 29);
        return 1;
    }
    *date = (uint16_t)((year << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    *time = (uint16_t)((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    return 1;
}

/* DOS text file for reading: CR dropped, Ctrl-Z ends; -1 when it fails. */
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
        if (errno != ENOENT || !file_resolve(path, name, sizeof name))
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

int pf_text_open(const char *path)
{
    return file_open_existing(path, O_RDONLY, FILE_TEXT_READ);
}

/* Bytes of a text file waiting in its buffer, read when it is empty;
   0 at its end. */
static int text_fill(pf_file *f)
{
    while (!f->ended) {
        if (f->pos < f->len)
            return f->len - f->pos;
        ssize_t n = read(f->fd, f->buf, FILE_BUF);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            f->ended = 1;
            break;
        }
        f->len = (int)n;
        f->pos = 0;
    }
    return 0;
}

/* Read at most limit-1 characters, stopping after a line feed; 0 at end. */
int pf_text_gets(int handle, char *buf, int limit)
{
    pf_file *f = file_get(handle, FILE_TEXT_READ);
    if (!f || limit < 1)
        return 0;
    int n = 0;
    while (n < limit - 1) {
        int avail = text_fill(f);
        if (avail == 0)
            break;
        /* Copy the run of plain bytes at once; stop at LF, CR or Ctrl-Z. */
        const unsigned char *from = f->buf + f->pos;
        int take = avail < limit - 1 - n ? avail : limit - 1 - n, k = 0;
        while (k < take && from[k] != '\n' && from[k] != '\r' && from[k] != 0x1A)
            k++;
        memcpy(buf + n, from, (size_t)k);
        n += k;
        f->pos += k;
        if (k == take)
            continue;
        f->pos++;
        if (from[k] == 0x1A) {
            f->ended = 1;
            break;
        }
        if (from[k] == '\n') {
            buf[n++] = '\n';
            break;
        }
    }
    buf[n] = 0;
    return n > 0;
}

/* Start a new text file that replaces path whole on commit; -1 fails. */
int pf_text_create(const char *path)
{
    int slot = file_slot();
    if (slot < 0 || !path || !path[0])
        return -1;
    pf_file *f = &files[slot];
    if ((int)strlen(path) >= FILE_PATH)
        return -1;
    /* An existing file of the name in another case is the one replaced. */
    file_resolve(path, f->target, sizeof f->target);
    char dir[FILE_PATH];
    const char *base;
    if (!file_split(f->target, dir, sizeof dir, &base) || !base[0])
        return -1;
    int dir_len = (int)(base - f->target);
    int base_len = (int)strlen(base);
    if (dir_len + base_len + 9 >= (int)sizeof f->temp)
        return -1;
    memcpy(f->temp, f->target, dir_len);
    f->temp[dir_len] = '.';
    memcpy(f->temp + dir_len + 1, base, base_len);
    memcpy(f->temp + dir_len + 1 + base_len, ".XXXXXX", 8);
    int fd = mkostemp(f->temp, O_CLOEXEC);
    if (fd < 0)
        return -1;
    return file_take(slot, FILE_TEXT_WRITE, fd);
}

/* Write the pending bytes of a created file; marks it failed on error. */
static void text_flush(pf_file *f)
{
    int done = 0;
    while (!f->failed && done < f->len) {
        ssize_t n = write(f->fd, f->buf + done, f->len - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            f->failed = 1;
        else
            done += (int)n;
    }
    f->len = 0;
}

/* Write bytes; a line feed is stored as CR LF. */
void pf_text_write(int handle, const char *bytes, int len)
{
    pf_file *f = file_get(handle, FILE_TEXT_WRITE);
    if (!f || f->committed || !bytes)
        return;
    for (int i = 0; i < len; i++) {
        if (f->len > FILE_BUF - 2)
            text_flush(f);
        if (bytes[i] == '\n')
            f->buf[f->len++] = '\r';
        f->buf[f->len++] = (unsigned char)bytes[i];
    }
}

/* Make a created file take the place of the old one; 0 when it could not. */
int pf_text_commit(int handle)
{
    pf_file *f = file_get(handle, FILE_TEXT_WRITE);
    if (!f || f->committed)
        return 0;
    text_flush(f);
    struct stat st;
    mode_t mode;
    if (stat(f->target, &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    if (f->failed || fchmod(f->fd, mode) != 0 || fsync(f->fd) != 0)
        return 0;
    if (close(f->fd) != 0) {
        f->fd = -1;
        return 0;
    }
    f->fd = -1;
    listing.valid = 0;   /* the folder may hold a new name now */
    if (rename(f->temp, f->target) != 0)
        return 0;
    f->committed = 1;
    char dir[FILE_PATH];
    const char *base;
    if (file_split(f->target, dir, sizeof dir, &base)) {
        int dfd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) {
            fsync(dfd);
            close(dfd);
        }
    }
    return 1;
}

/* Close a text file; a created one that was not committed is dropped. */
void pf_text_close(int handle)
{
    pf_file *f = file_get(handle, FILE_TEXT_READ);
    if (!f)
        f = file_get(handle, FILE_TEXT_WRITE);
    if (!f)
        return;
    if (f->fd >= 0)
        close(f->fd);
    if (f->kind == FILE_TEXT_WRITE && !f->committed)
        unlink(f->temp);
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

/* Close every open file; created files not committed are dropped. */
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
