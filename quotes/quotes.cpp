/*
 * quotes.cpp - the quote door: header, one random quote, a key, errorlevel 10.
 *
 * The drop-file directory comes from the first argument.  HEADER.TXT is shown
 * in light green; QUOTES.TXT is cut into blocks by its separators (pieces of
 * one character, normally empty lines) and one block after a separator is
 * chosen at random and shown in white.  Files are read in pieces of at most
 * 79 characters, as DOS text.  Everything else is the kit's.
 */
#include "quotes.h"

#include "wk_door.h"
#include "wk_platform.h"

#include <string.h>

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

/* Read the next piece into line; 0 at the end of the file (or no file). */
static int next_piece(int file, char *line)
{
    return file >= 0 && pf_text_gets(file, line, 80) > 0;
}

static int is_separator(const char *piece)
{
    return strlen(piece) == 1;
}

/* The door's whole run; returns only when the kit was told not to exit. */
int quotes_main(int argc, char **argv)
{
    char one_line[81];
    int16_t count = 0, line_num, search;

    if (argc > 1) {
        strncpy(wk_control.info_path, argv[1], 59);
        wk_control.info_path[59] = 0;
    }
    wk_clr_scr();
    quote_seed(pf_calendar_time());

    /* A missing file shows nothing in its place; the door goes on. */
    int file = pf_text_open("HEADER.TXT");
    wk_printf("\n\r\n\r\n\r\n\r");
    while (next_piece(file, one_line))
        wk_printf("@\x0a%s\r", one_line);
    if (file >= 0)
        pf_text_close(file);

    file = pf_text_open("QUOTES.TXT");
    while (next_piece(file, one_line))
        if (is_separator(one_line))
            count++;
    if (file >= 0)
        pf_text_close(file);

    line_num = roll_die(count);

    file = pf_text_open("QUOTES.TXT");
    for (search = 0; search < line_num; search++)
        while (next_piece(file, one_line) && !is_separator(one_line))
            ;
    wk_printf("\n\r");
    while (next_piece(file, one_line) && !is_separator(one_line))
        wk_printf("@\x0f%s\r", one_line);
    if (file >= 0)
        pf_text_close(file);

    wk_printf("@\x0e\n\r\n\rSaymark, Greyfell Doors");
    wk_printf("@\x0c\n\rPress Any Key To Continue...");
    wk_get_key(1);
    wk_exit(10, 0);
    return 0;
}
