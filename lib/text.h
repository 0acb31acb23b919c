// Names compared as a researcher reads them: the blanks around a text, and
// letter case and runs of blanks inside it, do not count.
#ifndef LIB_TEXT_H
#define LIB_TEXT_H

#include <string>

/* A blank: space or TAB. */
inline bool blankchar(char c) { return c == ' ' || c == '\t'; }

/* s without the blanks and TABs around it. */
std::string trimblanks(const std::string& s);

/* The key two names match by: s trimmed, each run of blanks inside it one
 * space, ASCII letters in lower case.  Letters outside ASCII keep their
 * case (no locale is consulted: "Äpfel" and "äpfel" are two names). */
std::string foldname(const std::string& s);

/* Whether a and b are one name by foldname(). */
bool samename(const std::string& a, const std::string& b);

#endif
