/* files.cpp - placeholder until this room is built. */
#include "wk_platform.h"

extern "C" {

int pf_find_first(const char *, uint16_t *, uint16_t *) { return 0; }
int pf_text_open(const char *) { return -1; }
int pf_text_gets(int, char *, int) { return 0; }
int pf_text_create(const char *) { return -1; }
void pf_text_write(int, const char *, int) {}
int pf_text_commit(int) { return 0; }
void pf_text_close(int) {}
int pf_rec_open(const char *, int) { return -1; }
int32_t pf_rec_length(int) { return 0; }
int pf_rec_read(int, void *, int) { return 0; }
int pf_rec_write(int, const void *, int) { return 0; }
void pf_rec_close(int) {}
}
