// Comma-separated values (RFC 4180) as spreadsheets and other map tools
// write them: the rows of a file, its cells, numbers in cells, and quoting
// for writers.
#ifndef LIB_CSV_H
#define LIB_CSV_H

#include <functional>
#include <string>
#include <vector>

#include "quote.h"

struct csvcell {
  std::string text;  // without its quotes; doubled quotes made single
  bool quoted;       // the cell was written in quotes
};

struct csvrow {
  long line;  // the line the row starts on, from 1
  std::vector<csvcell> cells;
};

struct csvtable {
  char sep;                  // ',', ';' or '\t'
  std::vector<csvrow> rows;  // empty lines are left out
};

/*
 * Splits the whole text of a file into rows of cells.  A byte-order mark
 * at the start is skipped.  The separator is the first ',', ';' or TAB of
 * the first row outside quotes (',' when the first row has none).  A row
 * ends at LF, CRLF or a lone CR outside quotes; a quoted cell may hold the
 * separator, doubled quotes and line ends.  A quote inside an unquoted
 * cell is kept as text.  Rows that are empty or blank are left out.
 * Returns false with *err and *errline (the line) for an unterminated
 * quote, text after a closing quote, or a NUL byte.
 */
bool csvsplit(const std::string& text, csvtable* out, std::string* err,
              long* errline);

/* As csvsplit, but gives each row to onrow as it is split instead of
 * keeping them (a row's cells are valid during the call only); *sep gets
 * the separator.  onrow may end the tool. */
bool csvscan(const std::string& text, char* sep,
             const std::function<void(const csvrow&)>& onrow, std::string* err,
             long* errline);

/* As readcsvtable, but row by row through onrow (see csvscan); *sep holds
 * the separator from before the first row on. */
void readcsvrows(const char* path, char* sep,
                 const std::function<void(const csvrow&)>& onrow);

/*
 * Reads and splits the file at path.  A file that cannot be opened prints
 * "Can't open map file %s\n" and ends with st_open; a malformed one prints
 * "<path>, line <n>: <what>\n" and ends with st_baddata.
 */
csvtable readcsvtable(const char* path);

/* What csvnumber made of a cell. */
enum csvvalue { csv_number, csv_notnumber, csv_range };

/*
 * The number in a cell's text (blanks around it allowed): an optional sign,
 * digits with an optional decimal point (with sep ';' a decimal comma as
 * well), an optional exponent.  An empty cell is 0.  A number that a
 * 32-bit float cannot hold is csv_range; nan, inf and hex are no numbers.
 */
csvvalue csvnumber(const std::string& text, char sep, double* v);

#endif
