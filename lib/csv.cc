// Comma-separated values: rows, cells, numbers, quoting.
#include "csv.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "frame.h"
#include "utf8.h"

static bool issep(char c) { return c == ',' || c == ';' || c == '\t'; }

/* The separator: the first ',', ';' or TAB of the first row outside
 * quotes.  Quotes count only where they open a cell, as the splitter
 * reads them: a quote inside an unquoted cell is text. */
static char findsep(const std::string& t, size_t pos) {
  size_t n = t.size();
  // Stays false once cleared: a second cell would follow a separator, and the search has returned
  // by then.
  bool cellstart = true;
  while (pos < n) {
    char c = t[pos];
    if (cellstart && c == '"') {
      /* A quoted cell, its doubled quotes and line ends inside it. */
      for (pos++; pos < n; pos++) {
        if (t[pos] != '"') continue;
        if (pos + 1 < n && t[pos + 1] == '"') {
          pos++;
          continue;
        }
        break;
      }
      // Past the closing quote. With an unclosed one pos goes to n + 1, which still ends the outer
      // loop, and csvscan then reports that quote.
      pos++;
      cellstart = false;
      continue;
    }
    if (c == '\n' || c == '\r') break;
    if (issep(c)) return c;
    cellstart = false;
    pos++;
  }
  return ',';
}

// A quoted cell makes a row count even when it is empty, so a line of "" is kept. A line of
// separators alone has two cells or more and is kept as well.
static bool blankrow(const csvrow& r) {
  if (r.cells.size() != 1 || r.cells[0].quoted) return false;
  for (char c : r.cells[0].text)
    if (c != ' ' && c != '\t') return false;
  return true;
}

bool csvscan(const std::string& t, char* sepout,
             const std::function<void(const csvrow&)>& onrow, std::string* err,
             long* errline) {
  size_t pos = 0;
  if (t.compare(0, 3, "\xef\xbb\xbf") == 0) pos = 3;
  char sep = findsep(t, pos);
  *sepout = sep;
  long line = 1;
  size_t n = t.size();

  /* Moves past a line end at pos (LF, CRLF or CR), counting the line. */
  auto lineend = [&](size_t* p) {
    if (t[*p] == '\r' && *p + 1 < n && t[*p + 1] == '\n') (*p)++;
    (*p)++;
    line++;
  };

  /* One row, its cells' strings reused from row to row. */
  csvrow row;
  // Cells of the current row so far. Entries past it still hold the row before until the resize
  // below drops them.
  size_t used = 0;
  while (pos < n) {
    row.line = line;
    used = 0;
    for (;;) {
      if (used == row.cells.size()) row.cells.emplace_back();
      csvcell& cell = row.cells[used++];
      cell.text.clear();
      cell.quoted = false;
      // Only a quote as the very first byte opens a quoted cell; after a leading blank it is plain
      // text.
      if (pos < n && t[pos] == '"') {
        cell.quoted = true;
        long opened = line;
        pos++;
        for (;;) {
          if (pos >= n) {
            *err = "a quote opened on line " + std::to_string(opened) +
                   " is not closed";
            *errline = opened;
            return false;
          }
          char c = t[pos];
          if (c == '"') {
            if (pos + 1 < n && t[pos + 1] == '"') {
              cell.text += '"';
              pos += 2;
              continue;
            }
            pos++;
            break;
          }
          if (c == '\0') {
            *err = "a NUL byte";
            *errline = line;
            return false;
          }
          if (c == '\n' || c == '\r') {
            size_t from = pos;
            lineend(&pos);
            // The line end is copied as it stands: a CRLF in quotes stays two bytes in the cell.
            cell.text.append(t, from, pos - from);
            continue;
          }
          cell.text += c;
          pos++;
        }
        /* Blanks may stand between the closing quote and the separator. */
        while (pos < n && (t[pos] == ' ' || t[pos] == '\t') && t[pos] != sep)
          pos++;
        // With TAB as the separator the skip above stops at it, so the cell's end is still seen
        // here. The end of the text ends the cell just as well.
        if (pos < n && t[pos] != sep && t[pos] != '\n' && t[pos] != '\r') {
          *err = "text after the closing quote of cell " + std::to_string(used);
          *errline = line;
          return false;
        }
      } else {
        size_t from = pos;
        while (pos < n && t[pos] != sep && t[pos] != '\n' && t[pos] != '\r') {
          if (t[pos] == '\0') {
            *err = "a NUL byte";
            *errline = line;
            return false;
          }
          pos++;
        }
        cell.text.assign(t, from, pos - from);
      }
      // When the separator is the last byte, pos reaches n and the next turn still adds an empty
      // cell: "a," gives the cells "a" and "".
      if (pos < n && t[pos] == sep) {
        pos++;
        continue;  // a separator at the end of a row gives an empty cell
      }
      if (pos < n) lineend(&pos);
      break;
    }
    row.cells.resize(used);
    if (!blankrow(row)) onrow(row);
  }
  return true;
}

bool csvsplit(const std::string& t, csvtable* out, std::string* err,
              long* errline) {
  // Rows split before an error stay in *out when this returns false.
  out->rows.clear();
  return csvscan(
      t, &out->sep, [&](const csvrow& r) { out->rows.push_back(r); }, err,
      errline);
}

void readcsvrows(const char* path, char* sep,
                 const std::function<void(const csvrow&)>& onrow) {
  std::string text = readwhole(path, "map file");
  std::string err;
  long line = 0;
  // On failure onrow has already had the rows before the malformed place.
  if (!csvscan(text, sep, onrow, &err, &line)) {
    std::fprintf(stderr, "%s, line %ld: %s\n", path, line, err.c_str());
    leave(st_baddata);
  }
}

csvtable readcsvtable(const char* path) {
  std::string text = readwhole(path, "map file");
  csvtable table;
  std::string err;
  long line = 0;
  if (!csvsplit(text, &table, &err, &line)) {
    std::fprintf(stderr, "%s, line %ld: %s\n", path, line, err.c_str());
    leave(st_baddata);
  }
  return table;
}

static bool digit(char c) { return c >= '0' && c <= '9'; }

// Copies the checked characters to s in the form strtod reads, then converts that copy. *v is
// written only when csv_number is returned.
csvvalue csvnumber(const std::string& text, char sep, double* v) {
  size_t b = 0, e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t')) b++;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) e--;
  if (b == e) {
    *v = 0;
    return csv_number;
  }
  /* The grammar is checked here so that strtod's extras (nan, inf, hex,
   * leading blanks of its own) never pass. */
  std::string s;
  size_t i = b;
  if (text[i] == '+' || text[i] == '-') s += text[i++];
  size_t digits = 0;
  while (i < e && digit(text[i])) s += text[i++], digits++;
  // "0,75" with sep ';' becomes "0.75" in s. With another separator i stays at the comma, and the
  // test for leftover text refuses the cell.
  if (i < e && (text[i] == '.' || (sep == ';' && text[i] == ','))) {
    s += '.';
    i++;
    while (i < e && digit(text[i])) s += text[i++], digits++;
  }
  // digits counts both sides of the point, so ".5" and "2." pass while "." and "-" do not.
  if (digits == 0) return csv_notnumber;
  if (i < e && (text[i] == 'e' || text[i] == 'E')) {
    s += 'e';
    i++;
    if (i < e && (text[i] == '+' || text[i] == '-')) s += text[i++];
    size_t expdigits = 0;
    while (i < e && digit(text[i])) s += text[i++], expdigits++;
    if (expdigits == 0) return csv_notnumber;
  }
  if (i != e) return csv_notnumber;
  double d = std::strtod(s.c_str(), nullptr);
  // 1e400 comes back from strtod as infinity; 1e40 is finite in a double but above FLT_MAX, about
  // 3.4e38. Both are csv_range.
  if (!std::isfinite(d) || std::fabs(d) > FLT_MAX) return csv_range;
  *v = d;
  return csv_number;
}

std::string csvquote(const std::string& text) {
  // A ';' or TAB does not call for quotes, as the result is meant for rows separated by commas.
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string q = "\"";
  for (char c : text) {
    if (c == '"') q += '"';
    q += c;
  }
  q += '"';
  return q;
}

std::string showtext(const std::string& text) {
  static const size_t most = 60;
  std::string s;
  size_t i = 0;
  // The limit counts bytes of text, not of s, where one control byte takes up to four.
  for (; i < text.size() && i < most; i++) {
    // Unsigned, so that the bytes of UTF-8 characters, 0x80 and up, do not compare as below 0x20.
    unsigned char c = (unsigned char)text[i];
    if (c == '\n') {
      s += "\\n";
    } else if (c == '\r') {
      s += "\\r";
    } else if (c == '\t') {
      s += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      s += hex;
    } else {
      s += (char)c;
    }
  }
  if (i < text.size()) {
    s.resize(utf8cut(s, s.size()));  // not in the middle of a character
    s += "...";
  }
  return s;
}
