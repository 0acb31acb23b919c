// The message catalogue of the interview and its language files.
#ifndef POLLIX_PXLANG_H
#define POLLIX_PXLANG_H

#include <cstdio>

/* Number of entries of a catalogue (0..37). */
const int nlang = 38;

/* The built-in English catalogue. */
extern const char* const deflang[nlang];

/* The current catalogue; entries 3..36 are printf formats. */
extern const char* L[nlang];

/* 1 once the strings in L come from a language file (and are malloc'd). */
extern int Lloaded;

/*
 * With name null, installs the built-in catalogue (releasing a loaded one).
 * Otherwise loads the file name + ".pxl": exactly 38 lines of messages with
 * backslash escapes, each format entry carrying the same conversions as the
 * English one.  Returns 38; on any failure prints the loader's message and
 * ends the tool.
 */
int getlang(const char* name);

/* Copies src into dst, replacing backslash escapes; dst needs room for
 * strlen(src) + 1 bytes.  Returns dst. */
char* parsestr(char* dst, const char* src);

/* True when format fmt takes the same arguments, in the same order and of
 * the same kinds, as format ref ("%%" takes none). */
bool sameconv(const char* fmt, const char* ref);

/* Prints catalogue entry k as a format with the arguments that follow. */
void lprintf(FILE* fp, int k, ...);

#endif
