/*
 * log.cpp - the sysop's log file that WK_LOG names.
 *
 * Under a real host the door's own lines seldom reach the sysop: standard
 * error is the caller's terminal, or a terminal the host throws away.  When
 * WK_LOG is set, every fatal start-up line and every line on standard error
 * is also appended to that file with the date, the time, the node and the
 * process id, one write a line, so the doors of many nodes can share one
 * log.  Unset, nothing is written.
 */
#include "pf_internal.h"
#include "wk_platform.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static int log_node;

extern "C" {

/* The node that later log lines name. */
void pf_log_node(int node)
{
    log_node = node;
}

/* Append one line to the WK_LOG file, when there is one. */
void pf_log_line(const char *text)
{
    const char *path = getenv("WK_LOG");
    if (!path || !*path)
        return;
    if (!text)
        text = "";
    size_t len = strlen(text);
    while (len > 0 && (text[len - 1] == '\n' || text[len - 1] == '\r'))
        len--;
    char node[12];
    if (log_node > 0)
        snprintf(node, sizeof node, "%d", log_node);
    else
        snprintf(node, sizeof node, "-");
    time_t now = time(0);
    struct tm tm;
    localtime_r(&now, &tm);
    char line[1200];
    int n = snprintf(line, sizeof line, "%04d-%02d-%02d %02d:%02d:%02d node %s pid %ld: %.*s\n",
                     tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                     tm.tm_sec, node, (long)getpid(), (int)(len > 1000 ? 1000 : len), text);
    if (n <= 0)
        return;
    if (n >= (int)sizeof line)
        n = (int)sizeof line - 1;
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0640);
    if (fd < 0)
        return;
    ssize_t w = write(fd, line, (size_t)n);
    (void)w;
    close(fd);
}
}
