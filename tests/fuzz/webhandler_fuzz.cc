// Any bytes as a browser's requests to pollix -w.  The input is a series of
// requests separated by the byte 0xff; each is "METHOD TARGET", a line end,
// header lines, an empty line and the body.  The cookies the server sets are
// sent back as a browser would, and "@T" and "@C" in a request stand for the
// token of the last interview started and for the start form's token, so
// that the fuzzer gets past the tokens it could never guess.  Whatever the
// requests, the handler answers each with a status, never lets a text
// through unescaped, and writes nothing outside the study folder.
#include <dirent.h>
#include <ftw.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "concepts.h"
#include "fuzzutil.h"
#include "pxlang.h"
#include "webserve.h"

static int removeone(const char* path, const struct stat*, int, struct FTW*) {
  remove(path);
  return 0;
}

static std::string replaced(std::string s, const std::string& from,
                            const std::string& to) {
  for (size_t at = 0; (at = s.find(from, at)) != std::string::npos;
       at += to.size())
    s.replace(at, from.size(), to);
  return s;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (chdir(workdir().c_str()) != 0) std::abort();
  getlang(nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nftw("s", removeone, 16, FTW_DEPTH | FTW_PHYS);
  static concepts names = [] {
    concepts c;
    c.file = "names";
    c.names = {"", "Rain", "<b>Crop</b>", "Price & \"cost\"", "Debt"};
    return c;
  }();
  study st;
  std::vector<std::string> fresh;
  std::string why;
  bool named = size > 0 && (data[0] & 1);
  if (openstudy(&st, "s", "http://127.0.0.1:1", named ? &names : nullptr,
                &fresh, &why) != 0)
    std::abort();
  std::string in((const char*)data, size);
  std::string token, csrf, jar;
  for (size_t at = 0; at <= in.size();) {
    size_t end = in.find('\xff', at);
    if (end == std::string::npos) end = in.size();
    std::string one =
        replaced(replaced(in.substr(at, end - at), "@T", token), "@C", csrf);
    at = end + 1;
    httplib::Request req;
    size_t nl = one.find('\n');
    std::string line = one.substr(0, nl);
    size_t sp = line.find(' ');
    req.method = line.substr(0, sp);
    std::string target = sp == std::string::npos ? "/" : line.substr(sp + 1);
    size_t q = target.find('?');
    req.path = httplib::detail::decode_url(target.substr(0, q), false);
    if (q != std::string::npos)
      httplib::detail::parse_query_text(target.substr(q + 1), req.params);
    size_t body = one.find("\n\n");
    std::string head =
        nl == std::string::npos
            ? ""
            : one.substr(nl + 1, body == std::string::npos ? std::string::npos
                                                           : body - nl - 1);
    for (size_t h = 0; h < head.size();) {
      size_t e = head.find('\n', h);
      if (e == std::string::npos) e = head.size();
      std::string hl = head.substr(h, e - h);
      size_t colon = hl.find(':');
      if (colon != std::string::npos)
        req.headers.emplace(hl.substr(0, colon),
                            trimblanks(hl.substr(colon + 1)));
      h = e + 1;
    }
    if (body != std::string::npos) {
      req.body = one.substr(body + 2);
      httplib::detail::parse_query_text(req.body, req.params);
    }
    if (!jar.empty() && !req.has_header("Cookie"))
      req.headers.emplace("Cookie", jar);
    httplib::Response res;
    webhandle(&st, req, res);
    if (res.status < 200 || res.status > 599) std::abort();
    /* Markup from the concept names or the request never reaches a page
     * unescaped. */
    if (res.body.find("<b>Crop") != std::string::npos ||
        res.body.find("<script") != std::string::npos)
      std::abort();
    for (size_t i = 0; i < res.get_header_value_count("Set-Cookie"); i++) {
      std::string c = res.get_header_value("Set-Cookie", i);
      c = c.substr(0, c.find(';'));
      if (c.compare(0, 4, "pxc=") == 0) csrf = c.substr(4);
      jar += (jar.empty() ? "" : "; ") + c;
    }
    std::string where = res.get_header_value("Location");
    if (where.compare(0, 3, "/r/") == 0) {
      size_t slash = where.rfind('/');
      token = where.substr(slash + 1, where.find('?') - slash - 1);
    }
  }
  /* Nothing but the study folder in the working directory. */
  if (DIR* d = opendir(".")) {
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..") &&
          std::strcmp(e->d_name, "s"))
        std::abort();
    closedir(d);
  }
  return 0;
}
