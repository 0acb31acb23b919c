// The interview's pages, written as strings.
#include "webpages.h"

#include <cstdio>

// Builds the interview's HTML pages and their style sheet as strings, from plain records that the
// request handlers fill in. The page builders join small fragments into a body and hand it to one
// frame, which adds the head and the title. Variable texts are escaped at the point where they are
// inserted, while finished fragments and field names are joined as they are, so a text is to be
// escaped once and a fragment not at all. The class names tie the markup to the style sheet, and
// the field names tie it to the code that reads the posted forms.
std::string htmlesc(const std::string& s) {
  std::string out;
  out.reserve(s.size() + s.size() / 8);
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default:
        /* Control characters have no place in a page (a NUL or an escape
         * could only confuse a browser). */
        if ((unsigned char)c < 0x20 && c != '\t' && c != '\n') break;
        // The cast to unsigned above matters: where char is signed, the bytes of a UTF-8 sequence
        // are negative and would be dropped as control characters.
        out += c;
    }
  }
  return out;
}

static const char* const basecss =
    "html{-webkit-text-size-adjust:100%}\n"
    "body{font-family:system-ui,sans-serif;font-size:1.1rem;line-height:1.4;"
    "margin:0 auto;max-width:40rem;padding:0.75rem;color:#111;"
    "background:#fff}\n"
    "h1{font-size:1.4rem;margin:0.5rem 0}\n"
    "h2{font-size:1.15rem;margin:1rem 0 0.25rem}\n"
    "p{margin:0.5rem 0}\n"
    "*{box-sizing:border-box}\n"
    "fieldset{border:1px solid #888;border-radius:6px;margin:0.75rem 0;"
    "padding:0.5rem}\n"
    "legend{font-weight:bold;padding:0 0.25rem}\n"
    ".names{font-weight:bold;overflow-wrap:anywhere}\n"
    ".scale{display:grid;grid-template-columns:repeat(7,1fr);gap:4px}\n"
    ".scale label{display:flex;flex-direction:column;align-items:center;"
    "justify-content:center;min-height:3rem;border:2px solid #0072B2;"
    "border-radius:6px;font-size:1.2rem;font-weight:bold;cursor:pointer;"
    "padding:2px 0}\n"
    ".scale input{margin:0 0 2px}\n"
    ".scale label:has(input:checked){background:#0072B2;color:#fff}\n"
    ".scale label:focus-within{outline:3px solid #D55E00}\n"
    ".ends{display:flex;justify-content:space-between;font-size:0.9rem;"
    "color:#333}\n"
    ".progress{color:#333}\n"
    ".bar{height:0.5rem;background:#ddd;border-radius:4px;overflow:hidden}\n"
    ".bar span{display:block;height:100%;background:#009E73}\n"
    ".buttons{display:flex;flex-direction:row-reverse;"
    "justify-content:space-between;gap:0.5rem;margin:1rem 0}\n"
    "button{font-size:1.15rem;padding:0.6rem 1.4rem;border-radius:6px;"
    "border:2px solid #0072B2;background:#0072B2;color:#fff}\n"
    "button.back{background:#fff;color:#0072B2}\n"
    "button:focus{outline:3px solid #D55E00}\n"
    "input[type=text],input[type=number]{font-size:1.1rem;padding:0.4rem;"
    "max-width:100%;border:1px solid #666;border-radius:4px}\n"
    "input.num{width:6rem}\n"
    "input.wide{width:100%}\n"
    ".concept{display:flex;align-items:flex-start;gap:0.5rem;"
    "padding:0.35rem 0;overflow-wrap:anywhere}\n"
    ".concept input{width:1.4rem;height:1.4rem;flex:none;margin-top:0.1rem}\n"
    ".row{display:flex;flex-wrap:wrap;gap:0.5rem;align-items:center;"
    "margin:0.4rem 0}\n"
    ".refusal{color:#B00020;font-weight:bold}\n"
    ".small{font-size:0.85rem;color:#444;overflow-wrap:anywhere}\n";

// Built on the first call and kept for the life of the process, so the reference stays valid; C++
// makes the initialisation of a local static safe when several threads arrive at once.
const std::string& webstyle() {
  /* The progress bar's widths, in steps of 5 %. */
  static const std::string css = [] {
    std::string s = basecss;
    // Gives the 21 classes w0, w5 ... w100. pairpage rounds to the same step, so a change of step
    // here must be made there too, or the bar finds no rule for its width.
    for (int w = 0; w <= 100; w += 5)
      s += ".bar .w" + std::to_string(w) + "{width:" + std::to_string(w) +
           "%}\n";
    return s;
  }();
  return css;
}

namespace {
/* The frame of every page. */
std::string page(const std::string& title, const std::string& body) {
  // Only the title is escaped here; the body is taken as finished markup, so callers must have
  // escaped the texts in it.
  return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, "
         "initial-scale=1\">\n<title>" +
         htmlesc(title) +
         "</title>\n<link rel=\"stylesheet\" href=\"/style.css\">\n"
         "</head><body>\n" +
         body + "</body></html>\n";
}

// An empty text gives no markup, which lets the callers add a refusal without testing for one
// first.
std::string refusal(const std::string& text) {
  if (text.empty()) return "";
  return "<p class=\"refusal\" role=\"alert\">" + htmlesc(text) + "</p>\n";
}

// The name goes in unescaped and so must be a plain literal; the value is escaped.
std::string hidden(const char* name, const std::string& value) {
  return std::string("<input type=\"hidden\" name=\"") + name + "\" value=\"" +
         htmlesc(value) + "\">\n";
}

/* One question: its heading, its wording, and the seven choices of the
 * scale, with the answer given before checked. */
std::string question(const char* name, const std::string& head,
                     const std::string& ask, const std::string& given) {
  std::string s = "<fieldset>\n<legend class=\"names\">" + htmlesc(head) +
                  "</legend>\n<p>" + htmlesc(ask) +
                  "</p>\n<div class=\"scale\">\n";
  // Seven turns, matching the seven columns of the .scale grid.
  for (int v = -3; v <= 3; v++) {
    char num[8];
    std::snprintf(num, sizeof num, "%d", v);
    /* The minus sign as the typographic one, easier to read. */
    std::string shown = v < 0 ? "\xe2\x88\x92" + std::to_string(-v) : num;
    // The posted value keeps the ASCII minus ("-3"), which smallint can read; only the visible
    // label has the typographic one. The given answer is compared as text, so "2" checks the
    // choice 2, while "" or "+2" checks none.
    s += std::string("<label><input type=\"radio\" name=\"") + name +
         "\" value=\"" + num + "\" required" +
         (given == num ? " checked" : "") + ">" + shown + "</label>\n";
  }
  // The literal is split before the 3 because a hex escape takes in all hex digits that follow:
  // "\x923" would be read as one escape.
  s += "</div>\n<div class=\"ends\"><span>\xe2\x88\x92"
       "3 decreases</span>"
       "<span>0 no influence</span><span>3 increases</span></div>\n"
       "</fieldset>\n";
  return s;
}
}  // namespace

std::string startpage(const startform& f) {
  std::string b = "<h1>Welcome</h1>\n";
  b += refusal(f.message);
  b += "<form method=\"post\" action=\"" + htmlesc(f.action) + "\">\n";
  b += hidden("csrf", f.csrf);
  // poststart takes a non-empty t as the sign of an invitation, so the field is left out for
  // everybody else.
  if (!f.invite.empty()) b += hidden("t", f.invite);
  // An invited respondent can't edit the code, but it must still be posted: poststart looks the
  // respondent up by it.
  if (f.fixedid) {
    b += hidden("id", f.id);
    b += "<p>Your code: <b>" + htmlesc(f.id) + "</b></p>\n";
  } else {
    b += "<p><label for=\"id\">" + htmlesc(f.askid) +
         " (letters, digits, . _ -):</label><br>\n"
         "<input type=\"text\" id=\"id\" name=\"id\" class=\"wide\" "
         "maxlength=\"32\" autocomplete=\"off\" required value=\"" +
         htmlesc(f.id) + "\"></p>\n";
    b += refusal(f.idrefusal);
  }
  if (!f.concepts.empty()) {
    b += "<fieldset>\n<legend>Choose your concepts</legend>\n";
    for (size_t i = 0; i < f.concepts.size(); i++) {
      std::string num = std::to_string(f.concepts[i].first);
      // All the boxes share the name "node", so the post carries one value for each ticked box. A
      // ticked list shorter than the concepts leaves the rest unticked.
      b += "<label class=\"concept\"><input type=\"checkbox\" name=\"node\" "
           "value=\"" +
           num + "\"" + (i < f.ticked.size() && f.ticked[i] ? " checked" : "") +
           "><span>" + htmlesc(f.concepts[i].second) + "</span></label>\n";
    }
    b += "</fieldset>\n";
  } else {
    b +=
        "<p><label for=\"count\">" + htmlesc(f.askcount) +
        "</label><br>\n<input type=\"number\" id=\"count\" name=\"count\" class=\"num\" "
        "min=\"2\" required value=\"" +
        htmlesc(f.count) + "\"></p>\n";
    b += refusal(f.countrefusal);
    // The form takes two rounds: the first post carries only the count, and readnodes answers with
    // empty rows; the second carries the rows as well.
    if (!f.rows.empty()) {
      b += "<fieldset>\n<legend>The nodes</legend>\n";
      for (size_t i = 0; i < f.rows.size(); i++) {
        // Numbered from 1, as readnodes expects: it takes the presence of "node1" as the sign that
        // the rows were on the form.
        std::string n = std::to_string(i + 1);
        b += "<div class=\"row\"><label for=\"node" + n + "\">" +
             htmlesc(f.rows[i].label) +
             "</label><input type=\"number\" id=\"node" + n + "\" name=\"node" +
             n + "\" class=\"num\" required value=\"" +
             htmlesc(f.rows[i].number) + "\">\n<label for=\"text" + n +
             "\">text:</label><input type=\"text\" id=\"text" + n +
             "\" name=\"text" + n + "\" maxlength=\"200\" value=\"" +
             htmlesc(f.rows[i].text) + "\"></div>\n";
        b += refusal(f.rows[i].refusal);
      }
      b += "</fieldset>\n";
    }
  }
  b += "<div class=\"buttons\"><button type=\"submit\">Start</button></div>\n"
       "</form>\n";
  return page("Interview", b);
}

std::string pairpage(const pairform& f) {
  // Counts the pairs before this one, rounded down: k = 8 of 45 gives 800 / 45 = 17, and the last
  // pair, k = 44, gives 97, so a pair page never shows 100 %. Without pairs it is 0, which avoids
  // a division by zero.
  int pct = f.npairs > 0 ? f.k * 100 / f.npairs : 0;
  char line[96];
  std::snprintf(line, sizeof line, "pair %d of %d, %d %%", f.k + 1, f.npairs,
                pct);
  /* The bar's width is one of the style sheet's steps of 5 %: the page
   * may carry no style of its own. */
  std::string b = "<p class=\"progress\">" + std::string(line) + "</p>\n";
  // Integer division rounds down to a step: 17 / 5 * 5 = 15, hence class w15.
  b += "<div class=\"bar\"><span class=\"w" + std::to_string(pct / 5 * 5) +
       "\"></span></div>\n";
  b += refusal(f.message);
  b += "<form method=\"post\" action=\"" + htmlesc(f.action) + "\">\n";
  b += hidden("csrf", f.csrf);
  // The index goes back with the answers, so that postpair can tell a form of an older pair, or of
  // one not yet reached, from the current one.
  b += hidden("k", std::to_string(f.k));
  b += question("a", f.head1, f.ask1, f.ans1);
  b += question("b", f.head2, f.ask2, f.ans2);
  // Next comes first in the markup because browsers use a form's first submit button for the Enter
  // key; the style sheet's row-reverse still puts it on the right.
  b += "<div class=\"buttons\"><button type=\"submit\" name=\"go\" "
       "value=\"next\">Next</button>";
  // The first pair has nothing before it. formnovalidate lets the respondent go back with the
  // required choices still open; postpair doesn't record the answers of such a post.
  if (f.k > 0)
    b += "<button type=\"submit\" name=\"go\" value=\"back\" class=\"back\" "
         "formnovalidate>Back</button>";
  b += "</div>\n</form>\n";
  if (!f.resumelink.empty())
    b += "<p class=\"small\">To continue later, open this link again: " +
         htmlesc(f.resumelink) + "</p>\n";
  return page(line, b);
}

// The load test looks for "Thank you" in this page to know that a respondent has finished.
std::string thankspage() {
  return page("Thank you",
              "<h1>Thank you</h1>\n<p>Your answers are saved. There is "
              "nothing more to do.</p>\n");
}

// The status is only shown here; the caller has to set it on the response itself.
std::string errorpage(int status, const std::string& text) {
  std::string t = std::to_string(status);
  return page(t, "<h1>" + t + "</h1>\n<p>" + htmlesc(text) + "</p>\n");
}
