// Helpers for the library's unit tests.
#ifndef LIB_TESTUTIL_H
#define LIB_TESTUTIL_H

#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "frame.h"
#include "maprec.h"

/* A stream over a copy of text, for the readers. */
inline FILE* textstream(const std::string& text) {
  FILE* fp = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), fp);
  std::rewind(fp);
  return fp;
}

/* What the stream holds from the current position to its end. */
inline std::string streamrest(FILE* fp) {
  std::string s;
  int c;
  while ((c = std::getc(fp)) != EOF) s.push_back((char)c);
  return s;
}

/* Reads a map from text; *status is -1 when the reader returned, else the
 * status it left with; *err is what it wrote on standard error. */
inline maprec* readtext(const std::string& text, int* status,
                        std::string* err) {
  FILE* fp = textstream(text);
  maprec* map = nullptr;
  testing::internal::CaptureStderr();
  *status = -1;
  try {
    map = rmap1(fp);
  } catch (const leaving& l) {
    *status = l.status;
  }
  *err = testing::internal::GetCapturedStderr();
  std::fclose(fp);
  return map;
}

/* A map read from form-1 text that must read (a failure of the test
 * otherwise). */
inline maprec* maptext(const std::string& text) {
  int status;
  std::string err;
  maprec* map = readtext(text, &status, &err);
  EXPECT_EQ(status, -1) << err;
  return map;
}

/* The whole text of a file, or "(missing)" when it does not open. */
inline std::string filetext(const char* name) {
  FILE* fp = std::fopen(name, "r");
  if (!fp) return "(missing)";
  std::string s;
  int c;
  while ((c = std::getc(fp)) != EOF) s += (char)c;
  std::fclose(fp);
  return s;
}
inline std::string filetext(const std::string& name) {
  return filetext(name.c_str());
}

/* Whether the program prog is on the PATH, for a test that calls it and
 * skips without it. */
inline bool haveprogram(const char* prog) {
  std::string cmd = std::string("command -v ") + prog + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

/* How often what stands in s (overlapping places counted). */
inline size_t occurrences(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos;
       at = s.find(what, at + 1))
    n++;
  return n;
}

/* Everything there is to read on fd now (or until its end). */
inline std::string drain(int fd) {
  std::string s;
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
    s.append(buf, (size_t)n);
  return s;
}

/* A pseudo-terminal for a test: master (what the terminal shows, read
 * without waiting) and slave (the terminal a tool writes to), both closed
 * at the end; raw, so the bytes read are the bytes written.  ok is false
 * (with a test failure) when the system gives none. */
struct ptypair {
  int master = -1, slave = -1;
  bool ok = false;
  ptypair() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
      ADD_FAILURE() << "no pseudo-terminal";
      return;
    }
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    if (slave < 0) {
      ADD_FAILURE() << "no pseudo-terminal";
      return;
    }
    struct termios raw;
    if (tcgetattr(slave, &raw) == 0) {
      cfmakeraw(&raw);
      tcsetattr(slave, TCSANOW, &raw);
    }
    fcntl(master, F_SETFL, O_NONBLOCK);
    ok = true;
  }
  ~ptypair() {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
  ptypair(const ptypair&) = delete;
  ptypair& operator=(const ptypair&) = delete;
  /* What the terminal shows since the last look. */
  std::string shown() const { return drain(master); }
};

/* A fresh directory under /tmp that a test runs in: made and entered when
 * constructed; left and removed, with whatever the test put in it (made
 * writable first, for tests that take rights away), when destroyed. */
struct incwd {
  std::string dir, back;
  explicit incwd(const std::string& prefix) {
    std::string tmpl = "/tmp/" + prefix + "XXXXXX";
    char* cwd = getcwd(nullptr, 0);
    back = cwd ? cwd : "/";
    std::free(cwd);
    if (!mkdtemp(&tmpl[0])) ADD_FAILURE() << "cannot make " << tmpl;
    dir = tmpl;
    if (chdir(dir.c_str()) != 0) ADD_FAILURE() << "cannot enter " << dir;
  }
  ~incwd() {
    EXPECT_EQ(chdir(back.c_str()), 0);
    std::string rm = "chmod -R u+rwx '" + dir + "'; rm -rf '" + dir + "'";
    EXPECT_EQ(std::system(rm.c_str()), 0);
  }
  incwd(const incwd&) = delete;
  incwd& operator=(const incwd&) = delete;
};

/* What f(fp) writes on a stream, as a string. */
template <class F>
std::string printed(F f) {
  FILE* fp = std::tmpfile();
  f(fp);
  long n = std::ftell(fp);
  std::rewind(fp);
  std::string s((size_t)n, '\0');
  s.resize(std::fread(&s[0], 1, s.size(), fp));
  std::fclose(fp);
  return s;
}

/* What a writer writes for map. */
inline std::string written(writefn w, maprec* map) {
  return printed([&](FILE* fp) { w(fp, map); });
}

#endif
