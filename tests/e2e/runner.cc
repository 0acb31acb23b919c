// Runs end-to-end cases kept as data: each case names a command line, the
// files and standard input it gets, and the exact standard output, standard
// error, exit status and written files expected.  tests/README.md describes
// the case-file format.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One file as a name and its bytes, used both for input laid down before the run and for output
// checked after it. The name is relative to the work directory that run() makes.
struct filespec {
  std::string name;
  std::string data;
};

// One case as parse() fills it and run() carries it out. The defaults are what a case gets when it
// leaves a section out: no input, empty standard output, status 0 and 60 seconds.
struct testcase {
  std::string title;
  int line = 0;
  std::vector<std::string> argv;
  std::vector<filespec> files;      // laid down before the run
  std::vector<std::string> copies;  // "name from" pairs, from the source tree
  std::vector<filespec> expect;     // files expected after the run
  std::vector<std::string> absent;
  bool has_stdin = false;
  std::string in, out, err;
  // fullout is set only together with anyout, because output sent to /dev/full leaves nothing to
  // compare.
  bool anyerr = false, anyout = false, fullout = false;
  bool rawerr = false;  // no banner before the expected standard error
  int status = 0;
  // Seconds handed to alarm(), so 0 means no time limit.
  int timeout = 60;
  std::vector<std::string> strace;  // run under strace with these options
  long limit = 0;  // address-space limit of the tool in megabytes (0: none)
};

/* The strace program on PATH, or empty. */
std::string findstrace() {
  const char* path = getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t at = 0;
  // The bound is <= so that the last entry is handled like the others: end becomes dirs.size(),
  // and the next at lies one past it, which ends the loop.
  while (at <= dirs.size()) {
    size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    std::string p = dirs.substr(at, end - at) + "/strace";
    if (access(p.c_str(), X_OK) == 0) return p;
    at = end + 1;
  }
  return "";
}

std::string unescape(const std::string& s) {
  std::string r;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      r += s[i];
      continue;
    }
    char c = s[++i];
    switch (c) {
      case 'n': r += '\n'; break;
      case 't': r += '\t'; break;
      case 'r': r += '\r'; break;
      case '0': r += '\0'; break;
      case 'a': r += '\a'; break;
      case 'b': r += '\b'; break;
      case 'f': r += '\f'; break;
      case 'v': r += '\v'; break;
      case 'x': {
        // At most two hex digits are taken, so \x41 gives 4 * 16 + 1 = 65, the letter A, and \x414
        // gives A followed by 4. With no digit after the x the result is a NUL byte.
        int v = 0, k = 0;
        while (k < 2 && i + 1 < s.size() && isxdigit((unsigned char)s[i + 1])) {
          char h = s[++i];
          v = v * 16 +
              (isdigit((unsigned char)h) ? h - '0' : (tolower(h) - 'a' + 10));
          k++;
        }
        r += (char)v;
        break;
      }
      default: r += c;
    }
  }
  return r;
}

// Makes differences readable in a failure report. A newline shows as \n and also breaks the line,
// so a missing final newline can be seen. Backslashes are doubled to tell a real one from an
// escape, and bytes outside printable ASCII appear in hex.
std::string visible(const std::string& s) {
  std::string r;
  for (unsigned char c : s) {
    if (c == '\n')
      r += "\\n\n";
    else if (c == '\t')
      r += "\\t";
    else if (c == '\\')
      r += "\\\\";
    else if (c < 32 || c >= 127) {
      char b[8];
      snprintf(b, sizeof b, "\\x%02x", c);
      r += b;
    } else
      r += (char)c;
  }
  return r;
}

// Splits at white space with shell-like quotes: single quotes are literal, double quotes go
// through unescape(). Quoted and bare pieces that touch form one word, so 'a b'c gives "a bc". A
// backslash outside quotes is an ordinary character.
std::vector<std::string> splitwords(const std::string& line) {
  std::vector<std::string> w;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isspace((unsigned char)line[i])) i++;
    if (i == line.size()) break;
    std::string cur;
    // Records that a word was begun even if it holds no characters, so that '' or "" passes an
    // empty argument instead of vanishing.
    bool any = false;
    while (i < line.size() && !isspace((unsigned char)line[i])) {
      if (line[i] == '\'') {
        size_t j = line.find('\'', i + 1);
        if (j == std::string::npos) j = line.size();
        cur += line.substr(i + 1, j - i - 1);
        i = j + 1;
        any = true;
      } else if (line[i] == '"') {
        // The first double quote closes the word, even after a backslash. A quote inside has to be
        // written as \x22: "a\x22b" gives a"b. An unclosed quote runs to the end of the line.
        size_t j = line.find('"', i + 1);
        if (j == std::string::npos) j = line.size();
        cur += unescape(line.substr(i + 1, j - i - 1));
        i = j + 1;
        any = true;
      } else {
        cur += line[i++];
        any = true;
      }
    }
    if (any) w.push_back(cur);
  }
  return w;
}

// A section body with its flags applied: -e escapes, -n no final newline,
// -r N repeat.
std::string body(const std::vector<std::string>& lines,
                 const std::vector<std::string>& flags) {
  std::string s;
  for (auto& l : lines) s += l + "\n";
  bool esc = false, nonl = false;
  long rep = 1;
  for (size_t i = 0; i < flags.size(); i++) {
    if (flags[i] == "-e")
      esc = true;
    else if (flags[i] == "-n")
      nonl = true;
    else if (flags[i] == "-r" && i + 1 < flags.size())
      rep = atol(flags[++i].c_str());
  }
  // The order matters: the final newline goes first, then escapes are decoded, then the result is
  // repeated. The line ab with -n -r 3 gives ababab, and without -n three lines. A newline written
  // as \n under -e therefore survives -n.
  if (nonl && !s.empty()) s.pop_back();
  if (esc) s = unescape(s);
  // A count of zero or less, or one that is no number, gives an empty body.
  if (rep != 1) {
    std::string r;
    r.reserve(s.size() * (rep > 0 ? rep : 0));
    for (long i = 0; i < rep; i++) r += s;
    s = r;
  }
  return s;
}

// Reads one case file line by line, collecting body lines until the next header, when flush()
// stores them in the current case. Returns false only if the file cannot be opened; an unknown
// section ends the whole program with status 2.
bool parse(const std::string& path, std::vector<testcase>* cases) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    std::cerr << "cannot open " << path << "\n";
    return false;
  }
  std::string line;
  int lineno = 0;
  testcase* cur = nullptr;
  std::string section;
  std::vector<std::string> args, lines;
  /* The file's banner: what every tool of the file writes first on
   * standard error, put before every case's expected standard error. */
  std::string banner;
  // Closes the open section and leaves section and lines empty for the next one. It has to run
  // before cur moves on, since it writes into the case cur points at. With no section open it just
  // drops the collected lines.
  auto flush = [&]() {
    if (!cur && section == "banner") {
      banner = body(lines, args);
      section.clear();
    }
    if (!cur || section.empty()) {
      lines.clear();
      return;
    }
    if (section == "cmd") {
      // The lines are joined by blanks before splitting, so a long command may be spread over
      // several lines, and a quote may even stay open across a line end.
      std::string all;
      for (auto& l : lines) all += l + " ";
      cur->argv = splitwords(all);
    } else if (section == "stdin") {
      cur->has_stdin = true;
      // Repeated stdin sections add up, each with its own flags, while a later stdout or stderr
      // section replaces the earlier one.
      cur->in += body(lines, args);
    } else if (section == "stdout") {
      cur->anyout = !args.empty() && (args[0] == "any" || args[0] == "full");
      cur->fullout = !args.empty() && args[0] == "full";
      cur->out = body(lines, args);
    } else if (section == "stderr") {
      cur->anyerr = !args.empty() && args[0] == "any";
      cur->rawerr = !args.empty() && args[0] == "raw";
      cur->err = body(lines, args);
    } else if (section == "status") {
      cur->status = lines.empty() ? 0 : atoi(lines[0].c_str());
    } else if (section == "limit") {
      cur->limit = lines.empty() ? 0 : atol(lines[0].c_str());
    } else if (section == "strace") {
      std::string all;
      for (auto& l : lines) all += l + " ";
      cur->strace = splitwords(all);
    } else if (section == "timeout") {
      cur->timeout = lines.empty() ? 60 : atoi(lines[0].c_str());
    } else if (section == "file" || section == "expect-file") {
      // The first word of the header is the file name and the rest are flags for body(). The test
      // keeps the iterator from stepping past the end when the header has no words.
      std::vector<std::string> flags(args.begin() + (args.empty() ? 0 : 1),
                                     args.end());
      filespec fs{args.empty() ? "" : args[0], body(lines, flags)};
      std::vector<filespec>& into =
          section == "file" ? cur->files : cur->expect;
      // A second section with the same name extends the file instead of replacing it. One part can
      // thus be repeated with -r and the next be plain text.
      bool appended = false;
      for (auto& f : into)
        if (f.name == fs.name) {
          f.data += fs.data;
          appended = true;
        }
      if (!appended) into.push_back(fs);
    } else if (section == "copy") {
      if (args.size() >= 2) {
        cur->copies.push_back(args[0]);
        cur->copies.push_back(args[1]);
      }
    } else if (section == "absent") {
      for (auto& a : args) cur->absent.push_back(a);
    } else {
      std::cerr << path << ":" << lineno << ": unknown section " << section
                << "\n";
      exit(2);
    }
    lines.clear();
    section.clear();
  };
  while (std::getline(f, line)) {
    lineno++;
    // Blank lines that separate cases are trimmed from the last section here and at the end of the
    // file, but those before a "--- " header stay in the body. An empty last line in a final
    // section therefore has to be written as \n under -e.
    if (line.rfind("=== ", 0) == 0) {
      while (!lines.empty() && lines.back().empty()) lines.pop_back();
      flush();
      cases->push_back(testcase());
      // push_back() may move the cases in memory, so cur is taken afresh after each one and the
      // old pointer is not used again.
      cur = &cases->back();
      cur->title = line.substr(4);
      cur->line = lineno;
      continue;
    }
    // A body line that starts with "--- " or "=== " would be read as a header. Such text needs -e
    // and an escape, for example \x2d-- for three dashes.
    if (line.rfind("--- ", 0) == 0 && (cur || cases->empty())) {
      flush();
      std::vector<std::string> w = splitwords(line.substr(4));
      if (w.empty()) continue;
      section = w[0];
      args.assign(w.begin() + 1, w.end());
      continue;
    }
    /* The banner ends at the first empty line; comments may follow. */
    if (!cur && section == "banner" && line.empty()) {
      flush();
      continue;
    }
    // Lines outside a section are ignored, which leaves room for comments before the first header
    // of a case.
    if (!section.empty()) lines.push_back(line);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  flush();
  for (testcase& t : *cases)
    if (!t.rawerr) t.err = banner + t.err;
  return true;
}

// A file that cannot be opened reads as empty. The ok flag is taken before reading, so it tells a
// missing file from an empty one.
std::string slurp(const std::string& path, bool* ok = nullptr) {
  std::ifstream f(path, std::ios::binary);
  if (ok) *ok = (bool)f;
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

bool spill(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary);
  f << data;
  return (bool)f;
}

// Runs one case in a fresh directory and returns the number of failed checks, 0 for a pass, with
// the explanation in why. All checks are made even after one fails, so a single report shows every
// difference.
int run(const std::string& bindir, const std::string& srcdir, testcase& t,
        std::string* why) {
  // mkdtemp() writes the chosen name over the X's, so this must be a writable array.
  char tmpl[] = "/tmp/e2e.XXXXXX";
  if (!mkdtemp(tmpl)) {
    *why = "mkdtemp failed";
    return 1;
  }
  std::string dir = tmpl;
  // The tool runs in a subdirectory, so the captured standard streams beside it do not show up
  // among its own files.
  std::string work = dir + "/work";
  mkdir(work.c_str(), 0755);
  // Even entries are destinations in the work directory, odd ones the sources under srcdir.
  for (size_t i = 0; i + 1 < t.copies.size(); i += 2) {
    bool ok;
    std::string data = slurp(srcdir + "/" + t.copies[i + 1], &ok);
    if (!ok) {
      *why = "cannot read " + t.copies[i + 1];
      return 1;
    }
    size_t slash = t.copies[i].rfind('/');
    if (slash != std::string::npos)
      mkdir((work + "/" + t.copies[i].substr(0, slash)).c_str(), 0755);
    spill(work + "/" + t.copies[i], data);
  }
  // These come after the copies, so a file section with the same name overwrites the copied one.
  // Only the innermost directory of a name is created: a/b makes a, but a/b/c needs a to exist
  // already.
  for (auto& fs : t.files) {
    std::string p = work + "/" + fs.name;
    size_t slash = fs.name.rfind('/');
    if (slash != std::string::npos)
      mkdir((work + "/" + fs.name.substr(0, slash)).c_str(), 0755);
    spill(p, fs.data);
  }
  std::string inpath = dir + "/stdin", outpath = dir + "/stdout",
              errpath = dir + "/stderr";
  if (t.has_stdin) spill(inpath, t.in);
  if (t.argv.empty()) {
    *why = "no cmd";
    return 1;
  }
  std::string exe = bindir + "/" + t.argv[0];
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(work.c_str()) != 0) _exit(127);
    // Without a stdin section the tool meets end of file at once instead of reading the terminal
    // of whoever runs the tests.
    int in = open(t.has_stdin ? inpath.c_str() : "/dev/null", O_RDONLY);
    int out = t.fullout
                  ? open("/dev/full", O_WRONLY)
                  : open(outpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<std::string> words;
    if (!t.strace.empty()) {
      /* The tool runs under strace (fault injection), found through PATH
       * so that its argv[0] stays the bare name.  strace's own output is
       * dropped; a relative -P path is made absolute, or strace would say
       * how it resolved it on the tool's standard error.  LeakSanitizer
       * cannot stop a traced process's threads, so it is off here. */
      words = {"strace", "-qq", "-o", "/dev/null"};
      for (size_t i = 0; i < t.strace.size(); i++) {
        words.push_back(t.strace[i]);
        if (t.strace[i] == "-P" && i + 1 < t.strace.size() &&
            t.strace[i + 1][0] != '/') {
          /* -P stdin: the case's standard input, which lies outside the
           * tool's directory. */
          const std::string& name = t.strace[++i];
          words.push_back(name == "stdin" && t.has_stdin ? inpath
                                                         : work + "/" + name);
        }
      }
      // Ends strace's own options, so that what follows is taken as the command to trace.
      words.push_back("--");
      std::string env = getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "";
      setenv("ASAN_OPTIONS",
             (env + (env.empty() ? "" : ":") + "detect_leaks=0").c_str(), 1);
      // strace looks up the bare tool name on PATH, so bindir goes first to make it find the tool
      // under test rather than an installed one of the same name.
      setenv("PATH",
             (bindir + ":" + (getenv("PATH") ? getenv("PATH") : "")).c_str(),
             1);
      exe = findstrace();
    }
    for (auto& a : t.argv) words.push_back(a);
    std::vector<char*> av;
    // These pointers refer to the strings in words, which must not change from here until execv().
    for (auto& a : words) av.push_back(const_cast<char*>(a.c_str()));
    av.push_back(nullptr);
    // Set last, after the argument lists are built, so the limit does not hamper this setup. It
    // carries over execv(); a limit of 64 becomes 67108864 bytes.
    if (t.limit > 0) {
      struct rlimit rl;
      rl.rlim_cur = rl.rlim_max = (rlim_t)t.limit * 1024 * 1024;
      setrlimit(RLIMIT_AS, &rl);
    }
    // A pending alarm survives execv() and its signal kills by default, so the parent can simply
    // wait without a timer of its own.
    alarm(t.timeout);
    execv(exe.c_str(), av.data());
    // Reached only if execv() fails. _exit() skips the exit handlers and stdio buffers inherited
    // from the parent, and the case then normally reports status 127.
    _exit(127);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  int failures = 0;
  std::ostringstream msg;
  // The signal is tested first because an exit status has meaning only for a process that exited
  // by itself.
  if (WIFSIGNALED(st)) {
    msg << "  killed by signal " << WTERMSIG(st)
        << (WTERMSIG(st) == SIGALRM ? " (timeout)" : "") << "\n";
    failures++;
  } else if (WEXITSTATUS(st) != t.status) {
    msg << "  status " << WEXITSTATUS(st) << ", expected " << t.status << "\n";
    failures++;
  }
  std::string out = slurp(outpath), err = slurp(errpath);
  if (!t.anyout && out != t.out) {
    msg << "  stdout differs\n--- expected\n"
        << visible(t.out) << "\n--- got\n"
        << visible(out) << "\n";
    failures++;
  }
  if (!t.anyerr && err != t.err) {
    msg << "  stderr differs\n--- expected\n"
        << visible(t.err) << "\n--- got\n"
        << visible(err) << "\n";
    failures++;
  }
  for (auto& fs : t.expect) {
    bool ok;
    std::string got = slurp(work + "/" + fs.name, &ok);
    if (!ok) {
      msg << "  file " << fs.name << " missing\n";
      failures++;
    } else if (got != fs.data) {
      msg << "  file " << fs.name << " differs\n--- expected\n"
          << visible(fs.data) << "\n--- got\n"
          << visible(got) << "\n";
      failures++;
    }
  }
  for (auto& a : t.absent) {
    struct stat sb;
    if (stat((work + "/" + a).c_str(), &sb) == 0) {
      msg << "  file " << a << " should not exist\n";
      failures++;
    }
  }
  *why = msg.str();
  // The directory goes only after all its files have been compared. Its name is the fixed prefix
  // plus letters and digits from mkdtemp(), so plain quotes are enough.
  std::string rm = "rm -rf '" + dir + "'";
  if (system(rm.c_str()) != 0) {
  }
  return failures;
}

}  // namespace

// Exits with 0 if no case failed, 1 if some did and 2 if a case file could not be read. Skipped
// cases are counted but do not fail the run.
int main(int argc, char** argv) {
  std::string bindir = ".", srcdir = ".", only;
  bool sanitized =
      false;  // the tools reserve more address space than any limit
  std::vector<std::string> files;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--bin" && i + 1 < argc)
      bindir = argv[++i];
    else if (a == "--src" && i + 1 < argc)
      srcdir = argv[++i];
    else if (a == "--only" && i + 1 < argc)
      only = argv[++i];
    else if (a == "--sanitized")
      sanitized = true;
    else
      files.push_back(a);
  }
  // Each child changes directory before it starts the tool, so relative paths would no longer lead
  // there. If realpath() fails the path stays as given.
  char* abs = realpath(bindir.c_str(), nullptr);
  if (abs) {
    bindir = abs;
    free(abs);
  }
  abs = realpath(srcdir.c_str(), nullptr);
  if (abs) {
    srcdir = abs;
    free(abs);
  }
  int passed = 0, failed = 0, skipped = 0;
  bool strace = !findstrace().empty();
  for (auto& path : files) {
    std::vector<testcase> cases;
    if (!parse(path, &cases)) return 2;
    for (auto& t : cases) {
      // --only picks cases by any part of the title; the others are passed over without being
      // counted as skipped.
      if (!only.empty() && t.title.find(only) == std::string::npos) continue;
      std::string why;
      if (!t.strace.empty() && !strace) {
        skipped++;
        std::cout << "SKIP " << path << ":" << t.line << ": " << t.title
                  << " (needs strace, which is not installed)\n";
        continue;
      }
      if (t.limit > 0 && sanitized) {
        skipped++;
        std::cout
            << "SKIP " << path << ":" << t.line << ": " << t.title
            << " (an address-space limit does not hold under the sanitizers)\n";
        continue;
      }
      if (run(bindir, srcdir, t, &why) == 0) {
        passed++;
      } else {
        failed++;
        std::cout << "FAIL " << path << ":" << t.line << ": " << t.title << "\n"
                  << why;
      }
    }
  }
  std::cout << passed << " passed, " << failed << " failed";
  if (skipped) std::cout << ", " << skipped << " skipped";
  std::cout << "\n";
  return failed ? 1 : 0;
}
