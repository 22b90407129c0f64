/*
 * quotes.cpp - the quote door: header, one random quote, a key, errorlevel 10.
 *
 *     quotes [FOLDER | DROP-FILE] [NODE]
 *
 * The first argument is the drop-file folder or the drop file itself, the
 * second the caller's node.  HEADER.TXT is shown in light green; QUOTES.TXT
 * is cut into blocks by its separators (pieces of one character, normally
 * empty lines) and one block after a separator is chosen at random and
 * shown in white.  Files are found in the current folder whatever the case
 * of their names and read in pieces of at most 79 characters, as DOS text.
 * The door uses only the kit's public header and the C library.
 */
#include "quotes.h"

#include "wk_door.h"

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>
#include <unistd.h>

static const char usage[] =
    "Usage: quotes [FOLDER | DROP-FILE] [NODE]\n"
    "The Greyfell quote door: shows HEADER.TXT and one quote of QUOTES.TXT\n"
    "(both in the current folder), waits for a key and ends with errorlevel 10.\n"
    "FOLDER holds the host's drop file (the newest of DORINFOn.DEF, CHAIN.TXT,\n"
    "SFDOORS.DAT, DOOR.SYS, CALLINFO.BBS and DOOR32.SYS); DROP-FILE names the one\n"
    "to read; NODE is the caller's node, 1 to 32767.\n"
    "Environment: WK_LINK, WK_TELNET, WK_CONSOLE, WK_LOG (see the README).\n";
static const char version[] = "quotes 1.1 (Greyfell door kit for Linux)\n";

static uint32_t lcg_state;

/* Seed the generator with the low 16 bits of a number. */
void quote_seed(uint32_t seed)
{
    lcg_state = seed & 0xFFFFu;
}

/* The generator's next number, 0 to 32767. */
int16_t quote_rand(void)
{
    lcg_state = lcg_state * 22695477u + 1u;
    return (int16_t)((lcg_state >> 16) & 0x7FFF);
}

/* A number from 1 to maxdie (1 when maxdie is 0). */
int16_t roll_die(int16_t maxdie)
{
    int32_t r = quote_rand();
    return (int16_t)((int32_t)maxdie * r / 32768 + 1);
}

/* Open a text file of the current folder, its name in any case; 0 when
   there is none.  The exact name is tried first. */
static FILE *open_text(const char *name)
{
    FILE *f = fopen(name, "rb");
    if (f)
        return f;
    DIR *d = opendir(".");
    if (!d)
        return 0;
    struct dirent *e;
    while (!f && (e = readdir(d)) != 0)
        if (strcasecmp(e->d_name, name) == 0)
            f = fopen(e->d_name, "rb");
    closedir(d);
    return f;
}

/* Tell the sysop that a file the door shows is not there, and where it
   was looked for. */
static void tell_missing(const char *name)
{
    char folder[1024], line[1200];
    if (!getcwd(folder, sizeof folder))
        snprintf(folder, sizeof folder, "the current folder");
    snprintf(line, sizeof line, "quotes: %s not found in %s", name, folder);
    wk_sysop_line(line);
}

/* Read the next piece into line, as DOS text: at most 79 characters,
   ending after a line feed, CR dropped, Ctrl-Z the end; 0 at the end of
   the file (or no file). */
static int next_piece(FILE *file, char *line)
{
    int n = 0;
    if (!file)
        return 0;
    while (n < 79) {
        int ch = getc_unlocked(file);
        if (ch == EOF || ch == 0x1A) {
            if (ch == 0x1A)
                fseek(file, 0, SEEK_END);
            break;
        }
        if (ch == '\r')
            continue;
        line[n++] = (char)ch;
        if (ch == '\n')
            break;
    }
    line[n] = 0;
    return n > 0;
}

/* An empty line of the quote file (its line end alone) separates quotes. */
static int is_separator(const char *piece)
{
    return strlen(piece) == 1;
}

/* Close a quote file that was opened. */
static void close_text(FILE *file)
{
    if (file)
        fclose(file);
}

/* The node argument, 1 to 32767; 0 when it is not one. */
static int16_t node_argument(const char *text)
{
    char *end;
    long node = strtol(text, &end, 10);
    if (end == text || *end || node < 1 || node > 32767)
        return 0;
    return (int16_t)node;
}

/* The door's whole run with the generator seeded from seed. */
int quotes_run(int argc, char **argv, uint32_t seed)
{
    char one_line[81];
    int16_t count = 0, line_num, search;

    if (argc > 1 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "--version") == 0)) {
        fputs(strcmp(argv[1], "--help") == 0 ? usage : version, stdout);
        fflush(stdout);
        return 0;
    }
    if (argc > 2) {
        wk_control.wk_node = node_argument(argv[2]);
        if (!wk_control.wk_node) {
            fprintf(stderr, "quotes: the node must be a number from 1 to 32767, not \"%s\"\n%s",
                    argv[2], usage);
            return 0;
        }
    }
    if (argc > 1)
        wk_set_info_path(argv[1]);
    /* The screen leaves as one write, the prompt with it. */
    wk_hold_output(1);
    wk_clr_scr();
    quote_seed(seed);

    /* A missing file shows nothing in its place; the door goes on. */
    FILE *file = open_text("HEADER.TXT");
    if (!file)
        tell_missing("HEADER.TXT");
    wk_printf("\n\r\n\r\n\r\n\r");
    while (next_piece(file, one_line))
        wk_printf("@\x0a%s\r", one_line);
    close_text(file);

    file = open_text("QUOTES.TXT");
    if (!file)
        tell_missing("QUOTES.TXT");
    while (next_piece(file, one_line))
        if (is_separator(one_line))
            count++;

    line_num = roll_die(count);

    /* The same file again from its start: counted, now the quote. */
    if (file)
        rewind(file);
    for (search = 0; search < line_num; search++)
        while (next_piece(file, one_line) && !is_separator(one_line))
            ;
    wk_printf("\n\r");
    while (next_piece(file, one_line) && !is_separator(one_line))
        wk_printf("@\x0f%s\r", one_line);
    close_text(file);

    wk_printf("@\x0e\n\r\n\rSaymark, Greyfell Doors");
    wk_printf("@\x0c\n\rPress Any Key To Continue...");
    wk_hold_output(0);
    wk_get_key(1);
    wk_exit(10, 0);
    return 0;
}

/* The door's whole run; returns only when it printed its usage, or the
   kit was told not to exit. */
int quotes_main(int argc, char **argv)
{
    return quotes_run(argc, argv, (uint32_t)time(0));
}
