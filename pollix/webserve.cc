// The requests of the interview in a browser.
#include "webserve.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "defaults.h"
#include "frame.h"
#include "pollix.h"
#include "pxlang.h"
#include "text.h"
#include "utf8.h"
#include "webpages.h"

namespace {
const char* const htmltype = "text/html; charset=utf-8";

/* Catalogue entry k formatted, without its line end and the blanks and
 * colon that end a prompt. */
std::string lformat(int k, ...) {
  va_list ap;
  va_start(ap, k);
  char buf[1024];
  std::vsnprintf(buf, sizeof buf, L[k], ap);
  va_end(ap);
  std::string s = buf;
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ' ||
                        s.back() == ':' || s.back() == '\r'))
    s.pop_back();
  return s;
}

void html(httplib::Response& res, int status, const std::string& body) {
  res.status = status;
  res.set_content(body, htmltype);
}

void refuse(httplib::Response& res, int status, const std::string& text) {
  html(res, status, errorpage(status, text));
}

void seeother(httplib::Response& res, const std::string& where) {
  res.status = 303;
  res.set_header("Location", where);
  res.set_content("", "text/plain");
}

/* The value of cookie name in the request, or "". */
std::string cookie(const httplib::Request& req, const std::string& name) {
  for (size_t n = 0; n < req.get_header_value_count("Cookie"); n++) {
    std::string h = req.get_header_value("Cookie", n);
    size_t at = 0;
    while (at < h.size()) {
      size_t end = h.find(';', at);
      if (end == std::string::npos) end = h.size();
      size_t b = at;
      while (b < end && h[b] == ' ') b++;
      size_t eq = h.find('=', b);
      if (eq != std::string::npos && eq < end &&
          h.compare(b, eq - b, name) == 0)
        return h.substr(eq + 1, end - eq - 1);
      at = end + 1;
    }
  }
  return "";
}

void setcookie(httplib::Response& res, const std::string& name,
               const std::string& value) {
  res.set_header("Set-Cookie",
                 name + "=" + value + "; Path=/; HttpOnly; SameSite=Strict");
}

bool ishex(const std::string& t) {
  if (t.size() != tokenhex) return false;
  for (char c : t)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

/* The whole decimal number s (optional sign), in *v; false for anything
 * else or a value beyond +-100000. */
bool smallint(const std::string& s, int* v) {
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  if (i == s.size() || s.size() - i > 6) return false;
  int x = 0;
  for (; i < s.size(); i++) {
    if (s[i] < '0' || s[i] > '9') return false;
    x = x * 10 + (s[i] - '0');
  }
  *v = neg ? -x : x;
  return true;
}

/* A node text as typed: control characters (a line end would break the
 * key file's lines) dropped, blanks around it trimmed, cut at a character
 * boundary to at most webtextmax bytes. */
std::string cleantext(const std::string& t) {
  std::string s;
  for (char c : t)
    if ((unsigned char)c >= 0x20 && c != 0x7f) s += c;
  s = trimblanks(s);
  if (s.size() > webtextmax) s.resize(utf8cut(s, webtextmax));
  if (!validutf8(s)) s.clear();
  return s;
}

/* A post from another site's page: the browser says where the form came
 * from, and it must be this server. */
bool crosssite(const httplib::Request& req) {
  std::string site = req.get_header_value("Sec-Fetch-Site");
  if (site == "cross-site" || site == "same-site") return true;
  if (!req.has_header("Origin")) return false;
  return req.get_header_value("Origin") !=
         "http://" + req.get_header_value("Host");
}

std::string personpath(const respondent& r) {
  return "/r/" + r.id + "/" + r.token;
}

/* The start page's form, filled from the study. */
startform blankstart(const study& s) {
  startform f;
  f.action = "/start";
  f.askid = lformat(msg_askid);
  f.askcount = lformat(msg_asknodes);
  if (s.names)
    for (int n : s.offered) {
      f.concepts.push_back({n, conceptname(*s.names, n)});
      f.ticked.push_back(false);
    }
  return f;
}

void pairshow(const study& s, const respondent& r, int k,
              const std::string& message, const std::string& a,
              const std::string& b, httplib::Response& res) {
  const interview& iv = r.iv;
  pairform f;
  f.action = personpath(r);
  f.csrf = r.token;
  f.k = k;
  f.npairs = (int)iv.ross.size();
  int x = iv.ross[(size_t)k].first, y = iv.ross[(size_t)k].second;
  auto shown = [&](int i) {
    return iv.texts[(size_t)i].empty() ? std::string(L[msg_notext])
                                       : iv.texts[(size_t)i];
  };
  f.head1 = lformat(msg_pairtexts, shown(x).c_str(), shown(y).c_str());
  f.ask1 = lformat(msg_influence, iv.map->nodes[x], iv.map->nodes[y]);
  f.head2 = lformat(msg_pairtexts, shown(y).c_str(), shown(x).c_str());
  f.ask2 = lformat(msg_influence, iv.map->nodes[y], iv.map->nodes[x]);
  f.ans1 = a;
  f.ans2 = b;
  if (a.empty() && b.empty() && k < iv.next) {
    int ab, ba;
    pairanswers(iv, k, &ab, &ba);
    f.ans1 = std::to_string(ab);
    f.ans2 = std::to_string(ba);
  }
  f.message = message;
  f.resumelink = s.base + personpath(r);
  html(res, 200, pairpage(f));
}

/* The start page of an invitation, or the page of pair k (from the query,
 * else the first unanswered one). */
void showperson(study* s, respondent* r, const httplib::Request& req,
                httplib::Response& res) {
  if (!r->started) {
    startform f = blankstart(*s);
    f.action = "/start";
    f.id = r->id;
    f.fixedid = true;
    f.invite = r->token;
    f.csrf = r->token;
    html(res, 200, startpage(f));
    return;
  }
  std::string why;
  if (!ready(s, r, &why)) return refuse(res, 503, why);
  if (r->done) return html(res, 200, thankspage());
  int k = r->iv.next, want;
  if (req.has_param("k") && smallint(req.get_param_value("k"), &want) &&
      want >= 0 && want < r->iv.next)
    k = want;
  pairshow(*s, *r, k, "", "", "", res);
}

/* The respondent named by the path /r/ID/TOKEN, when the token is right;
 * null (after a 404) otherwise. */
std::shared_ptr<respondent> person(study* s, const std::string& path,
                                   httplib::Response& res) {
  size_t slash = path.find('/', 3);
  std::shared_ptr<respondent> r;
  if (slash != std::string::npos) {
    r = findperson(s, path.substr(3, slash - 3));
    if (r && !sametoken(path.substr(slash + 1), r->token)) r = nullptr;
  }
  /* One answer whether the id exists or not: a wrong link says nothing
   * about the interviews there are. */
  if (!r) refuse(res, 404, "There is no interview at this link.");
  return r;
}

void getstart(study* s, const httplib::Request& req, httplib::Response& res) {
  std::string c = cookie(req, "px");
  size_t colon = c.find(':');
  if (colon != std::string::npos) {
    auto r = findperson(s, c.substr(0, colon));
    if (r && sametoken(c.substr(colon + 1), r->token)) {
      std::lock_guard<std::mutex> hold(r->lock);
      if (!r->done) return seeother(res, personpath(*r));
    }
  }
  if (s->invited)
    return refuse(res, 403,
                  "This study takes part by invitation: please open the link "
                  "you were given.");
  std::string csrf = cookie(req, "pxc");
  if (!ishex(csrf)) csrf = newtoken();
  if (csrf.empty()) return refuse(res, 503, "The server cannot make a token.");
  setcookie(res, "pxc", csrf);
  startform f = blankstart(*s);
  f.csrf = csrf;
  html(res, 200, startpage(f));
}

/* Reads the node choice of the start form into *nodes and *texts, with
 * the refusals in *f; false when anything was refused or is still to be
 * filled in. */
bool readnodes(const study& s, const httplib::Request& req, startform* f,
               std::vector<int>* nodes, std::vector<std::string>* texts) {
  if (s.names) {
    std::vector<int> picked;
    for (size_t n = 0; n < req.get_param_value_count("node"); n++) {
      int v;
      if (smallint(req.get_param_value("node", n), &v)) picked.push_back(v);
    }
    /* In the order shown, whatever order the form sent them in. */
    for (size_t i = 0; i < s.offered.size(); i++) {
      bool on = false;
      for (int v : picked) on = on || v == s.offered[i];
      f->ticked[i] = on;
      if (on) {
        nodes->push_back(s.offered[i]);
        texts->push_back(conceptname(*s.names, s.offered[i]));
      }
    }
    if (nodes->size() < 2) {
      f->message = "Please choose at least 2 concepts.";
      return false;
    }
    if (nodes->size() > (size_t)rossmax) {
      f->message = lformat(msg_badcount, (int)nodes->size());
      return false;
    }
    return true;
  }
  f->count = req.get_param_value("count");
  int n = atoisat(f->count.c_str());
  if (n <= 1) {
    f->countrefusal = lformat(msg_toofew);
    return false;
  }
  if (n > rossmax) {
    f->countrefusal = lformat(msg_badcount, n);
    return false;
  }
  bool complete = req.has_param("node1");
  bool ok = complete;
  f->rows.resize((size_t)n);
  for (int i = 0; i < n; i++) {
    std::string k = std::to_string(i + 1);
    noderow& row = f->rows[(size_t)i];
    char label[16];
    row.label = lformat(msg_asknode, nodelabel(label, i + 1, n));
    row.number = req.get_param_value("node" + k);
    row.text = cleantext(req.get_param_value("text" + k));
    if (!complete) continue;
    int v = atoisat(row.number.c_str());
    switch (checknode(nodes->data(), (int)nodes->size(), v)) {
      case node_ok:
        nodes->push_back(v);
        texts->push_back(row.text);
        continue;
      case node_outofrange: row.refusal = lformat(msg_outofrange, v); break;
      case node_chosen: row.refusal = lformat(msg_chosen, v); break;
    }
    /* Later rows are checked against the ones taken, as the terminal
     * checks each node against those before it. */
    ok = false;
  }
  return ok;
}

void poststart(study* s, const httplib::Request& req, httplib::Response& res) {
  std::string invite = req.get_param_value("t");
  std::string csrf = req.get_param_value("csrf");
  std::string id = req.get_param_value("id");
  std::shared_ptr<respondent> r;
  startform f = blankstart(*s);
  if (!invite.empty()) {
    r = findperson(s, id);
    if (!r || !sametoken(invite, r->token) || !sametoken(csrf, r->token))
      return refuse(res, 403, "This invitation is not valid.");
    f.id = id;
    f.fixedid = true;
    f.invite = f.csrf = invite;
  } else {
    if (!ishex(csrf) || !sametoken(csrf, cookie(req, "pxc")))
      return refuse(res, 403,
                    "The form has expired: please open the study link again.");
    if (s->invited)
      return refuse(res, 403,
                    "This study takes part by invitation: please open the "
                    "link you were given.");
    f.csrf = csrf;
    f.id = cleantext(id);
  }
  std::vector<int> nodes;
  std::vector<std::string> texts;
  bool ok = readnodes(*s, req, &f, &nodes, &texts);
  if (!f.fixedid) {
    if (!folderid(f.id)) {
      f.idrefusal =
          "The code must be 1 to 32 letters, digits, '.', '_' or '-', not "
          "beginning with '.'.";
      ok = false;
    } else if (findperson(s, f.id)) {
      f.idrefusal =
          "This code is already taken.  If it is yours, open the link you "
          "were given to go on.";
      ok = false;
    }
  }
  if (!ok) return html(res, 200, startpage(f));
  std::string why;
  if (!r) {
    switch (claim(s, f.id, &r, &why)) {
      case claim_ok: break;
      case claim_taken:
        f.idrefusal =
            "This code is already taken.  If it is yours, open the link you "
            "were given to go on.";
        return html(res, 200, startpage(f));
      case claim_failed:
        std::fprintf(stderr, "Error: %s\n", why.c_str());
        return refuse(res, 500, "The interview could not be started.");
    }
  }
  std::lock_guard<std::mutex> hold(r->lock);
  if (!r->started) {
    if (!begin(s, r.get(), nodes, texts, &why)) {
      std::fprintf(stderr, "Error: %s\n", why.c_str());
      return refuse(res, 500, "The interview could not be started.");
    }
  }
  setcookie(res, "px", r->id + ":" + r->token);
  seeother(res, personpath(*r));
}

void postpair(study* s, respondent* r, const httplib::Request& req,
              httplib::Response& res) {
  if (!sametoken(req.get_param_value("csrf"), r->token))
    return refuse(res, 403, "This form does not belong to this interview.");
  if (!r->started) return seeother(res, personpath(*r));
  std::string why;
  if (!ready(s, r, &why)) return refuse(res, 503, why);
  if (r->done) return seeother(res, personpath(*r));
  int k;
  /* A form of another pair than the ones it may change (a second tab, a
   * page kept from before): the interview's own page is shown. */
  if (!smallint(req.get_param_value("k"), &k) || k < 0 || k > r->iv.next ||
      k >= (int)r->iv.ross.size())
    return seeother(res, personpath(*r));
  if (req.get_param_value("go") == "back") {
    if (k == 0) return seeother(res, personpath(*r));
    return seeother(res, personpath(*r) + "?k=" + std::to_string(k - 1));
  }
  std::string a = req.get_param_value("a"), b = req.get_param_value("b");
  int ab, ba;
  bool ok = smallint(a, &ab) && smallint(b, &ba) && ab >= -3 && ab <= 3 &&
            ba >= -3 && ba <= 3;
  if (!ok) {
    if (!(smallint(a, &ab) && ab >= -3 && ab <= 3)) a.clear();
    if (!(smallint(b, &ba) && ba >= -3 && ba <= 3)) b.clear();
    return pairshow(*s, *r, k, "Please choose an answer to both questions.", a,
                    b, res);
  }
  if (!record(s, r, k, ab, ba, &why)) {
    pairshow(*s, *r, k, why, a, b, res);
    res.status = 503;
    return;
  }
  if (!r->done && k + 1 < r->iv.next)
    return seeother(res, personpath(*r) + "?k=" + std::to_string(k + 1));
  seeother(res, personpath(*r));
}

void route(study* s, const httplib::Request& req, httplib::Response& res) {
  bool get = req.method == "GET" || req.method == "HEAD";
  bool post = req.method == "POST";
  const std::string& p = req.path;
  if (!get && !post) {
    res.set_header("Allow", "GET, HEAD, POST");
    return refuse(res, 405, "This method is not used here.");
  }
  if (post && crosssite(req))
    return refuse(res, 403, "Forms are taken only from this server's pages.");
  if (get && p == "/style.css") {
    res.status = 200;
    res.set_content(webstyle(), "text/css; charset=utf-8");
    return;
  }
  if (get && p == "/") return getstart(s, req, res);
  if (post && p == "/start") return poststart(s, req, res);
  if (p.compare(0, 3, "/r/") == 0) {
    auto r = person(s, p, res);
    if (!r) return;
    std::lock_guard<std::mutex> hold(r->lock);
    setcookie(res, "px", r->id + ":" + r->token);
    if (get) return showperson(s, r.get(), req, res);
    return postpair(s, r.get(), req, res);
  }
  refuse(res, 404, "There is no such page.");
}
}  // namespace

void webhandle(study* s, const httplib::Request& req, httplib::Response& res) {
  try {
    route(s, req, res);
  } catch (const leaving&) {
    refuse(res, 500, "The server could not answer this request.");
  } catch (const std::exception&) {
    refuse(res, 500, "The server could not answer this request.");
  }
}

/* ---- The connections. */

namespace {
using steady = std::chrono::steady_clock;

/* A connection whose reads must all be done by a deadline.  The library
 * reads a request's lines a byte at a time, so the stream reads the socket
 * in blocks and hands the bytes out from its buffer; it lives as long as
 * the connection, so that bytes of a next request read with the last are
 * kept for it. */
struct timedstream : httplib::Stream {
  int sock;
  steady::time_point deadline;
  char buf[4096];
  size_t at = 0, end = 0;  // the bytes read and not yet handed out
  explicit timedstream(int fd) : sock(fd) {}

  bool buffered() const { return at < end; }
  int left() const {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  deadline - steady::now())
                  .count();
    return ms > 0 ? (int)ms : 0;
  }
  bool waitfor(short ev, int ms) const {
    struct pollfd p = {sock, ev, 0};
    int n;
    do n = poll(&p, 1, ms);
    while (n < 0 && errno == EINTR);
    return n > 0;
  }
  bool is_readable() const override {
    return buffered() || waitfor(POLLIN, left());
  }
  bool is_writable() const override {
    return waitfor(POLLOUT, webwritetime * 1000);
  }
  ssize_t read(char* ptr, size_t size) override {
    if (!buffered()) {
      if (!waitfor(POLLIN, left())) return -1;
      ssize_t n;
      do n = recv(sock, buf, sizeof buf, 0);
      while (n < 0 && errno == EINTR);
      if (n <= 0) return n;
      at = 0;
      end = (size_t)n;
    }
    size_t n = std::min(size, end - at);
    std::memcpy(ptr, buf + at, n);
    at += n;
    return (ssize_t)n;
  }
  ssize_t write(const char* ptr, size_t size) override {
    /* The socket is asked to wait only when its buffer is full. */
    for (;;) {
      ssize_t n = send(sock, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n >= 0) return n;
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
      if (!is_writable()) return -1;
    }
  }
  static void name(const struct sockaddr_storage& a, std::string& ip,
                   int& port) {
    char buf[INET6_ADDRSTRLEN] = "";
    if (a.ss_family == AF_INET) {
      auto* v4 = (const struct sockaddr_in*)&a;
      inet_ntop(AF_INET, &v4->sin_addr, buf, sizeof buf);
      port = ntohs(v4->sin_port);
    } else if (a.ss_family == AF_INET6) {
      auto* v6 = (const struct sockaddr_in6*)&a;
      inet_ntop(AF_INET6, &v6->sin6_addr, buf, sizeof buf);
      port = ntohs(v6->sin6_port);
    }
    ip = buf;
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    struct sockaddr_storage a = {};
    socklen_t len = sizeof a;
    if (getpeername(sock, (struct sockaddr*)&a, &len) == 0) name(a, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    struct sockaddr_storage a = {};
    socklen_t len = sizeof a;
    if (getsockname(sock, (struct sockaddr*)&a, &len) == 0) name(a, ip, port);
  }
  socket_t socket() const override { return sock; }
};

/* Set while the listening thread itself refuses a connection. */
thread_local bool refusing = false;

/* A pool of threads that counts the connections waiting for one, and
 * refuses a connection at once, in the listening thread, when too many
 * wait already. */
struct countedpool : httplib::TaskQueue {
  httplib::ThreadPool pool;
  std::atomic<int>* waiting;
  int most;
  countedpool(size_t n, std::atomic<int>* w, int m)
      : pool(n), waiting(w), most(m) {}
  void enqueue(std::function<void()> fn) override {
    if (*waiting >= most) {
      refusing = true;
      fn();
      refusing = false;
      return;
    }
    ++*waiting;
    pool.enqueue([this, fn] {
      --*waiting;
      fn();
    });
  }
  void shutdown() override { pool.shutdown(); }
};
}  // namespace

webserver::webserver(study* st) : s(st) {
  new_task_queue = [this] {
    return new countedpool(threads, &waiting, queuemax);
  };
  set_payload_max_length(webbodymax);
  /* What the Keep-Alive header tells the client: the connection loop
   * below keeps to these. */
  set_keep_alive_max_count(webkeepmax);
  set_keep_alive_timeout(webidletime);
  set_default_headers({
      {"Content-Security-Policy", "default-src 'self'"},
      {"X-Content-Type-Options", "nosniff"},
      {"Cache-Control", "no-store"},
      {"X-Frame-Options", "DENY"},
      {"Referrer-Policy", "same-origin"},
  });
  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    webhandle(s, req, res);
  };
  Get(".*", handler);
  Post(".*", handler);
  Put(".*", handler);
  Delete(".*", handler);
  Options(".*", handler);
  Patch(".*", handler);
  /* The library's own refusals (a malformed request line, headers too
   * large, a body too long) get a short page too. */
  set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.body.empty()) {
      std::string text = res.status == 413 ? "The request is too large."
                                           : "The request is malformed.";
      res.set_content(errorpage(res.status, text), htmltype);
    }
  });
}

int webserver::bind(const std::string& addr, int port) {
  int got = port == 0                  ? bind_to_any_port(addr)
            : bind_to_port(addr, port) ? port
                                       : -1;
  /* The library listens with a backlog of 5: respondents arriving
   * together would have their connections dropped and retried a second
   * later.  Listening again on the socket sets the longer queue. */
  if (got > 0) ::listen(svr_sock_, weblisten);
  return got;
}

void webserver::halt() {
  stopping = true;
  stop();
}

/* Waits for the next request of a kept connection: it must begin within
 * the idle time, and a stop ends the wait. */
static bool nextrequest(const webserver& w, const timedstream& strm) {
  for (int waited = 0; waited < webidletime * 1000 && !w.stopping;
       waited += webstopcheck)
    if (strm.waitfor(POLLIN, webstopcheck)) return true;
  return false;
}

bool webserver::process_and_close_socket(socket_t sock) {
  bool ok = true;
  if (refusing) {
    /* More connections wait than the threads will serve in time: this
     * one is told so at once. */
    static const char busy[] =
        "HTTP/1.1 503 Service Unavailable\r\n"
        "Content-Type: text/plain; charset=utf-8\r\nContent-Length: 37\r\n"
        "Content-Security-Policy: default-src 'self'\r\n"
        "X-Content-Type-Options: nosniff\r\nCache-Control: no-store\r\n"
        "Retry-After: 1\r\nConnection: close\r\n\r\n"
        "Busy: please try again in a moment.\r\n";
    (void)!send(sock, busy, sizeof busy - 1, MSG_NOSIGNAL);
    ok = false;
  } else {
    ++active;
    /* A reply goes out in several writes (head, body): without this the
     * kernel holds the last one back until the client acknowledges the
     * first, which a client delays by 40 ms. */
    int one = 1;
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    timedstream strm(sock);
    for (int served = 0;; served++) {
      /* The next request of a kept connection must begin in time. */
      if (served > 0 && !strm.buffered() && !nextrequest(*this, strm)) break;
      strm.deadline = steady::now() + std::chrono::seconds(requesttime);
      /* A connection stays open for the next request only while there
       * are threads to spare and the server is not stopping. */
      bool close = served + 1 >= webkeepmax ||
                   active.load() > (int)threads / 2 || waiting > 0 || stopping;
      bool closed = false;
      ok = process_request(strm, close, closed, {});
      if (!ok || close || closed) break;
    }
    --active;
  }
  shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return ok;
}
