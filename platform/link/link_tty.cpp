/*
 * link_tty.cpp - a caller's link that is a terminal: the host's
 * pseudo-terminal on standard input and output, or a serial line or
 * pseudo-terminal by path.
 *
 * For the call the terminal is raw and 8-bit clean: no echo, no line
 * editing, no CR/LF translation either way, no signals from the caller's
 * keys, no software flow control.  The modes found are put back at release
 * and on the exit and signal paths (tcsetattr is safe in a signal handler).
 *
 * A terminal that the door's own session was made for is the caller's: a
 * host that starts the door with forkpty, or setsid and TIOCSCTTY, leaves
 * the door in a session whose controlling terminal is that pty, with no
 * shell's job control between the session's leader and the door.  A sysop
 * who starts the door from a shell runs it as a job of that shell (a
 * process group of its own), so the sysop's terminal is not taken for a
 * caller's.
 */
#include "pf_link.h"
#include "pf_os.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

/* The legacy BSD pseudo-terminals' master side (/dev/ptyXX). */
#define LK_BSD_PTY_MASTER_MAJOR 2

/* Line codes of the serial driver and the speeds they stand for. */
static const struct {
    uint8_t code;
    speed_t speed;
} lk_rates[] = {
    {0x43, B300},  {0x63, B600},  {0x83, B1200},  {0xA3, B2400},
    {0xC3, B4800}, {0xE3, B9600}, {0x03, B19200}, {0x23, B38400},
};

extern "C" {

/* Put a terminal descriptor (device rdev) in raw mode, remembering its
   modes; a second descriptor on a terminal already changed is left alone
   (its modes were changed through the first, and saving them again would
   keep raw ones).  Anything that is no terminal is left alone too. */
void lk_tty_raw(int fd, dev_t rdev)
{
    if (lk_link.tty_count >= 2)
        return;
    for (int i = 0; i < lk_link.tty_count; i++)
        if (lk_link.tty[i].rdev == rdev)
            return;
    struct termios t;
    if (tcgetattr(fd, &t) != 0)
        return;
    pf_process_signals(); /* an ending by signal puts the modes back */
    lk_link.tty[lk_link.tty_count].fd = fd;
    lk_link.tty[lk_link.tty_count].rdev = rdev;
    lk_link.tty[lk_link.tty_count].saved = t;
    lk_link.tty_count++;
    t.c_iflag &= ~(tcflag_t)(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON |
                             IXOFF | IXANY | INPCK);
#ifdef IUCLC
    t.c_iflag &= ~(tcflag_t)IUCLC;
#endif
    t.c_oflag &= ~(tcflag_t)(OPOST | ONLCR | OCRNL | ONLRET);
    t.c_lflag &= ~(tcflag_t)(ECHO | ECHONL | ECHOE | ECHOK | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~(tcflag_t)(CSIZE | PARENB | CSTOPB);
    t.c_cflag |= CS8 | CREAD;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &t);
}

/* Put every terminal the link changed back as it was. */
void lk_tty_restore(void)
{
    for (int i = 0; i < lk_link.tty_count; i++)
        tcsetattr(lk_link.tty[i].fd, TCSANOW, &lk_link.tty[i].saved);
}

/* Set the line speed of a terminal from a line code; unknown codes set none. */
void lk_tty_set_rate(int fd, uint8_t code)
{
    for (unsigned i = 0; i < sizeof lk_rates / sizeof lk_rates[0]; i++) {
        if (lk_rates[i].code != code)
            continue;
        struct termios t;
        if (tcgetattr(fd, &t) != 0)
            return;
        cfsetspeed(&t, lk_rates[i].speed);
        tcsetattr(fd, TCSADRAIN, &t);
        return;
    }
}

/* Drop DTR of a terminal (speed 0 and the modem line). */
void lk_tty_drop_dtr(int fd)
{
    struct termios t;
    if (tcgetattr(fd, &t) == 0) {
        cfsetospeed(&t, B0);
        tcsetattr(fd, TCSANOW, &t);
    }
    int dtr = TIOCM_DTR;
    ioctl(fd, TIOCMBIC, &dtr); /* a pseudo-terminal has none; that is fine */
}

/* Non-zero when fd is the controlling terminal of a session made for the
   door: the door's process group is its session's first (the door leads
   the session, or a host's script that did not exec does), not a job a
   shell started. */
int lk_tty_made_for_call(int fd)
{
    pid_t session = getsid(0);
    return fd >= 0 && session > 0 && tcgetsid(fd) == session && getpgrp() == session;
}

/* Non-zero when fd is the master side of a pseudo-terminal: the host's end
   of a terminal, never the caller's. */
int lk_pty_master(int fd)
{
    unsigned int number;
    if (ioctl(fd, TIOCGPTN, &number) == 0)
        return 1;
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) &&
           major(st.st_rdev) == LK_BSD_PTY_MASTER_MAJOR;
}
}
