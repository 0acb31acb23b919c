// The message catalogue of the interview and its language files.
#ifndef POLLIX_PXLANG_H
#define POLLIX_PXLANG_H

#include <cstdio>

/* The entries of a catalogue by name; the numbers are the line numbers
 * (from 0) of a language file. */
enum msg {
  msg_language = 0,
  msg_yes = 1,
  msg_no = 2,
  msg_norecover = 3,
  msg_nolastpair = 4,
  msg_oldmap = 5,
  msg_askfile = 6,
  msg_overwrite = 7,
  msg_openerror = 8,
  msg_asknodes = 9,
  msg_toofew = 10,
  msg_nomapmem = 11,
  msg_askid = 12,
  msg_noidmem = 13,
  msg_asknodelist = 14,
  msg_asknode = 15,
  msg_outofrange = 16,
  msg_chosen = 17,
  msg_wrote = 18,
  msg_usage = 19,
  msg_usage_h = 20,
  msg_usage_r = 21,
  msg_noross = 22,
  msg_progress = 23,
  msg_influence = 24,
  msg_quitsave = 25,
  msg_quitting = 26,
  msg_badnumber = 27,
  msg_badcount = 28,
  msg_saving = 29,
  msg_nosave = 30,
  msg_usage_L = 31,
  msg_notextsmem = 32,
  msg_notextmem = 33,
  msg_asktext = 34,
  msg_pairtexts = 35,
  msg_usage_C = 36,
  msg_notext = 37,
};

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
