/*
 * wait_door.c - a door for the end-to-end tests that says "Please wait...",
 * notes on standard error the moment it has, then computes for a while
 * without calling the kit (as a door sorting a file does) before it says
 * "Done." and ends with errorlevel 10.
 *
 *     wait_door DIR SECONDS
 */
#include "wk_door.h"

#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

/* Seconds of the monotonic clock. */
static double now_seconds(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

int main(int argc, char **argv)
{
    if (argc > 1) {
        strncpy(wk_control.info_path, argv[1], 59);
        wk_control.info_path[59] = 0;
    }
    double seconds = argc > 2 ? atof(argv[2]) : 2.0;
    wk_disp_str("Please wait...");
    if (write(2, "sent\n", 5) != 5)
        return 1;
    /* Work that makes no kit call: the CPU is busy, nothing else runs. */
    volatile unsigned long sum = 0;
    double until = now_seconds() + seconds;
    while (now_seconds() < until)
        for (int i = 0; i < 100000; i++)
            sum += (unsigned long)i * 2654435761u;
    wk_disp_str(" Done.\n\r");
    wk_exit(10, 0);
    return 0;
}
