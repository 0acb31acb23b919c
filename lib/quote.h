// Text made safe for where it goes: a CSV cell, a one-line message.  Apart
// from csv.h so that a writer can quote without the reader's types.
#ifndef LIB_QUOTE_H
#define LIB_QUOTE_H

#include <string>

/* text as one cell of a comma-separated row: in quotes, with quotes
 * doubled, when it holds a comma, a quote, a CR or an LF; as it is
 * otherwise. */
std::string csvquote(const std::string& text);

/* text for a message: a line end or other control character as \n, \r,
 * \t or \xHH, and cut (with "...") past 60 bytes, so that any label gives
 * a message of one readable line. */
std::string showtext(const std::string& text);

#endif
