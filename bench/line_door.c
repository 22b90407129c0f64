/*
 * line_door.c - the benchmarks' door for the doors of many nodes.
 *
 *     line_door DROP-FILE NODE [TARGET]
 *
 * It joins the list of running doors, says "ready", and then for each key
 * from its caller: 's' sends the monotonic clock in nanoseconds ("t" and
 * the count) as a line to TARGET (a node; -1, the default, every other
 * node of this door); 'w' asks who is on 1000 times and says how many
 * doors it saw and the nanoseconds one asking took ("who N NS"); 'q' ends
 * the door.  Lines from other nodes are shown as the kit shows them.
 */
#include "wk_door.h"

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

/* The monotonic clock in nanoseconds. */
static long long now_ns(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

/* Join, then serve the caller's keys. */
int main(int argc, char **argv)
{
    static wk_who_entry who[1024];
    if (argc < 3)
        return 2;
    wk_set_info_path(argv[1]);
    wk_control.wk_node = (int16_t)atoi(argv[2]);
    int target = argc > 3 ? atoi(argv[3]) : WK_DOOR_NODES;
    wk_who(who, 1);
    wk_disp_str("ready\n\r");
    for (;;) {
        int key = wk_get_key(1);
        if (key == 's') {
            char text[32];
            snprintf(text, sizeof text, "t%lld", now_ns());
            wk_send_line((int16_t)target, text);
        } else if (key == 'w') {
            int n = 0;
            long long start = now_ns();
            for (int i = 0; i < 1000; i++)
                n = wk_who(who, 1024);
            char text[48];
            snprintf(text, sizeof text, "who %d %lld\n\r", n, (now_ns() - start) / 1000);
            wk_disp_str(text);
        } else if (key == 'q') {
            wk_exit(10, 0);
        }
    }
}
