// The pages of the interview in a browser: plain HTML forms, every text
// from a respondent or a file HTML-escaped, styled only by the one style
// sheet the server serves (no inline style or script: the pages are sent
// with "Content-Security-Policy: default-src 'self'").
#ifndef POLLIX_WEBPAGES_H
#define POLLIX_WEBPAGES_H

#include <string>
#include <vector>

/* s with &, <, >, " and ' replaced by their character references, and
 * every byte below 0x20 other than TAB and newline dropped. */
std::string htmlesc(const std::string& s);

/* The style sheet, served as /style.css. */
const std::string& webstyle();

/* One row of the start page's node table (the form without a concept
 * file): what was typed and, when it was refused, why. */
struct noderow {
  std::string label;  // the question, "Node A"
  std::string number;
  std::string text;
  std::string refusal;
};

/* What the start page shows. */
struct startform {
  std::string csrf;    // the form's token
  std::string invite;  // an invitation's token, posted back with the form
  std::string action;  // where the form posts
  std::string askid;   // the questions of the id and of the count
  std::string askcount;
  std::string id;         // the code typed (or fixed by an invitation)
  bool fixedid = false;   // the id comes from the invitation
  std::string idrefusal;  // why the id was refused, if it was
  std::string message;    // a line above the form (a refusal of the whole)
  /* With a concept file: its concepts (number, name) in file order, and
   * which of them were ticked. */
  std::vector<std::pair<int, std::string>> concepts;
  std::vector<bool> ticked;
  /* Without one: the count typed (and its refusal) and, once a count was
   * accepted, one row per node. */
  std::string count;
  std::string countrefusal;
  std::vector<noderow> rows;
};

std::string startpage(const startform& f);

/* What a pair page shows: the pair index k (from 0) of npairs, both
 * questions, and the answers already given (when going back), as text
 * "-3".."3" or "" for none. */
struct pairform {
  std::string action;
  std::string csrf;
  int k = 0;
  int npairs = 0;
  std::string head1, ask1;  // the first question: "A" ---> "B", influence
  std::string head2, ask2;  // the second, the reverse
  std::string ans1, ans2;
  std::string message;     // a refusal (an answer missing)
  std::string resumelink;  // the respondent's way back in, shown small
};

std::string pairpage(const pairform& f);

/* The last page: nothing more to do. */
std::string thankspage();

/* A short page for a refused request (status 400, 403, 404, 503 ...). */
std::string errorpage(int status, const std::string& text);

#endif
