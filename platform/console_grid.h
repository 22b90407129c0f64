/*
 * console_grid.h - the local console's cells, as the terminal view and the
 * tests see them.
 *
 * The grid is the truth about the sysop's screen: 25 rows of 80 cells, each
 * a character byte (CP437) and an attribute byte.  The kit changes it with
 * the pf_con_* operations; a view asks which rows changed since it last
 * looked and paints them.  On a remote call the caller window's rows show
 * the part of the caller's screen around the caller's cursor, brought up
 * to date by each of the calls below before it answers.
 */
#ifndef CONSOLE_GRID_H
#define CONSOLE_GRID_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct pf_cell {
    uint8_t ch;
    uint8_t attr;
} pf_cell;

/* A copy of the cells in screen order; cell (col, row) is at
   [(row-1)*80 + col-1].  Valid until the next call. */
const pf_cell *pf_grid_cells(void);
/* The 80 cells of screen row row (1-based), valid until the grid changes. */
const pf_cell *pf_grid_row(int row);
/* One cell, 1-based screen coordinates. */
pf_cell pf_grid_cell(int col, int row);
/* Rows changed since the last call, bit r-1 for row r; clears the marks. */
uint32_t pf_grid_take_dirty(void);
/* Bells rung since the last call; clears the count. */
int pf_grid_take_bells(void);
/* The cursor in screen coordinates. */
void pf_grid_cursor(int *col, int *row);
/* Mark every row changed (the view lost its picture). */
void pf_grid_touch_all(void);

#ifdef __cplusplus
}
#endif

#endif
