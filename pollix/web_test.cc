// The interview in a browser, request by request through the handler, and
// the server itself on 127.0.0.1.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "engine.h"
#include "pxlang.h"
#include "testutil.h"
#include "web.h"
#include "webpages.h"
#include "webserve.h"
#include "webstudy.h"

namespace {

struct reply {
  int status = 0;
  std::string body, location, cookies;
};

/* A study in a fresh folder, with the handler called as the server
 * would. */
struct Web : testing::Test {
  std::unique_ptr<incwd> cwd;
  std::unique_ptr<study> st;
  concepts names;
  std::string jar;  // the cookies a browser would send back

  void SetUp() override {
    cwd.reset(new incwd("webtest"));
    getlang(nullptr);
  }
  void TearDown() override {
    st.reset();
    cwd.reset();
  }
  /* Opens (again) the study folder "s", with concepts 1..n named when n
   * is not 0; the ids that got a new token. */
  std::vector<std::string> open(int n = 0) {
    names = concepts();
    if (n) {
      names.file = "names";
      names.names.assign((size_t)n + 1, "");
      for (int i = 1; i <= n; i++)
        names.names[(size_t)i] = "C<" + std::to_string(i) + ">";
    }
    st.reset();  // a server that stops lets the folder go
    st.reset(new study);
    std::vector<std::string> fresh;
    std::string why;
    EXPECT_EQ(openstudy(st.get(), "s", "http://127.0.0.1:1",
                        n ? &names : nullptr, &fresh, &why),
              0)
        << why;
    return fresh;
  }
  reply call(const std::string& method, const std::string& target,
             const std::string& body = "", const httplib::Headers& extra = {}) {
    httplib::Request req;
    req.method = method;
    size_t q = target.find('?');
    req.path = target.substr(0, q);
    if (q != std::string::npos)
      httplib::detail::parse_query_text(target.substr(q + 1), req.params);
    httplib::detail::parse_query_text(body, req.params);
    req.body = body;
    req.headers = extra;
    req.headers.emplace("Host", "127.0.0.1:1");
    if (!jar.empty()) req.headers.emplace("Cookie", jar);
    httplib::Response res;
    webhandle(st.get(), req, res);
    reply r;
    r.status = res.status;
    r.body = res.body;
    r.location = res.get_header_value("Location");
    for (size_t i = 0; i < res.get_header_value_count("Set-Cookie"); i++) {
      std::string c = res.get_header_value("Set-Cookie", i);
      c = c.substr(0, c.find(';'));
      r.cookies += c + ";";
      /* The browser keeps the latest value of each cookie. */
      std::string name = c.substr(0, c.find('='));
      std::string kept;
      size_t at = 0;
      while (at < jar.size()) {
        size_t end = jar.find("; ", at);
        if (end == std::string::npos) end = jar.size();
        std::string one = jar.substr(at, end - at);
        if (one.compare(0, name.size() + 1, name + "=") != 0)
          kept += (kept.empty() ? "" : "; ") + one;
        at = end + 2;
      }
      jar = kept + (kept.empty() ? "" : "; ") + c;
    }
    return r;
  }
  /* The value of the hidden field name in a page. */
  static std::string field(const std::string& page, const std::string& name) {
    std::string key = "name=\"" + name + "\" value=\"";
    size_t at = page.find(key);
    if (at == std::string::npos) return "";
    at += key.size();
    return page.substr(at, page.find('"', at) - at);
  }
  /* Starts an interview from the start page; its link (path). */
  std::string start(const std::string& form) {
    reply page = call("GET", "/");
    EXPECT_EQ(page.status, 200);
    reply r =
        call("POST", "/start", "csrf=" + field(page.body, "csrf") + "&" + form);
    EXPECT_EQ(r.status, 303) << r.body;
    return r.location;
  }
  /* Answers the pair the link shows; the status of the post. */
  int answer(const std::string& link, int a, int b, std::string* k = nullptr) {
    reply page = call("GET", link);
    EXPECT_EQ(page.status, 200);
    std::string kk = field(page.body, "k");
    if (k) *k = kk;
    std::string path = link.substr(0, link.find('?'));
    reply r = call("POST", path,
                   "csrf=" + field(page.body, "csrf") + "&k=" + kk +
                       "&a=" + std::to_string(a) + "&b=" + std::to_string(b) +
                       "&go=next");
    return r.status;
  }
};

TEST(WebPages, EscapesEveryTextShown) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"plain", "plain"},
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"a&b \"q\" 'r'", "a&amp;b &quot;q&quot; &#39;r&#39;"},
      {"nul\x01\x1b[31m", "nul[31m"},
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
  };
  for (const auto& c : cases) EXPECT_EQ(htmlesc(c.in), c.out) << c.in;
  pairform f;
  f.npairs = 3;
  f.head1 = "\"<b>\" ---> \"x\"";
  std::string page = pairpage(f);
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  EXPECT_EQ(page.find("style="), std::string::npos);
  EXPECT_EQ(page.find("<script"), std::string::npos);
}

TEST(WebTokens, RandomAndComparedWhole) {
  std::string a = newtoken(), b = newtoken();
  ASSERT_EQ(a.size(), tokenhex);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_TRUE(sametoken(a, a));
  EXPECT_FALSE(sametoken(a, b));
  EXPECT_FALSE(sametoken(a, a.substr(0, 31)));
  EXPECT_FALSE(sametoken(a, a + "0"));
  std::string c = a;
  c[31] = c[31] == '0' ? '1' : '0';
  EXPECT_FALSE(sametoken(a, c));
  EXPECT_FALSE(sametoken("", ""));
}

/* The three nodes 7, 3, 12 are asked 7-3, 12-7, 3-12 in Ross order: each
 * answer lands in its own cell of the map, which is written exactly as
 * the terminal writes it, listed in maps.list, and the recovery file is
 * gone. */
TEST_F(Web, WholeInterviewByNumber) {
  open();
  reply page = call("GET", "/");
  std::string csrf = field(page.body, "csrf");
  reply step = call("POST", "/start", "csrf=" + csrf + "&id=m1&count=3");
  EXPECT_EQ(step.status, 200);
  EXPECT_NE(step.body.find("name=\"node3\""), std::string::npos);
  reply r = call(
      "POST", "/start",
      "csrf=" + csrf +
          "&id=m1&count=3&node1=7&text1=Rain&node2=3&text2=&node3=12&text3=Debt");
  ASSERT_EQ(r.status, 303) << r.body;
  std::string link = r.location;
  EXPECT_EQ(filetext("s/m1/pollix.tmp")
                .substr(filetext("s/m1/pollix.tmp").rfind("PX")),
            "PX-Recover-from-pair: 0\n");
  reply first = call("GET", link);
  EXPECT_NE(first.body.find("pair 1 of 3, 0 %"), std::string::npos);
  EXPECT_NE(first.body.find("&quot;Rain&quot; ---&gt; &quot;UNKNOWN&quot;"),
            std::string::npos);
  EXPECT_NE(first.body.find("Influence of node 7 on 3"), std::string::npos);
  EXPECT_EQ(answer(link, 1, 2), 303);
  EXPECT_EQ(answer(link, 3, -1), 303);
  EXPECT_NE(call("GET", link).body.find("Influence of node 3 on 12"),
            std::string::npos);
  EXPECT_EQ(answer(link, -2, 0), 303);
  EXPECT_EQ(filetext("s/m1/m1.map"),
            "Map id: m1\n3\n 7  3 12\n\n 0  1 -1\n 2  0 -2\n 3  0  0\n");
  EXPECT_EQ(filetext("s/m1/pollix.tmp"), "(missing)");
  EXPECT_EQ(filetext("s/maps.list"), "s/m1/m1.map\n");
  /* The token is the owner's alone; so are the invitations. */
  struct stat key;
  ASSERT_EQ(stat("s/m1/web.key", &key), 0);
  EXPECT_EQ(key.st_mode & 0777, 0600u);
  EXPECT_NE(call("GET", link).body.find("Thank you"), std::string::npos);
}

/* With a concept file the ticked concepts are the nodes, in the order the
 * page shows them, whatever order the form sends. */
TEST_F(Web, ConceptsByName) {
  open(5);
  std::string link = start("id=n1&node=4&node=2&node=5");
  reply page = call("GET", link);
  EXPECT_NE(
      page.body.find("&quot;C&lt;2&gt;&quot; ---&gt; &quot;C&lt;4&gt;&quot;"),
      std::string::npos)
      << page.body;
  std::string rec = filetext("s/n1/pollix.tmp");
  EXPECT_EQ(rec.substr(0, rec.find("\n\n")), "Map id: n1\n3\n 2  4  5");
  /* One concept is too few. */
  jar = "";
  reply again = call("GET", "/");
  reply one = call("POST", "/start",
                   "csrf=" + field(again.body, "csrf") + "&id=n2&node=3");
  EXPECT_EQ(one.status, 200);
  EXPECT_NE(one.body.find("at least 2 concepts"), std::string::npos);
  EXPECT_EQ(filetext("s/n2/web.key"), "(missing)");
}

/* A typed text keeps no control character (a line end would break the
 * key file) and no half character where it is cut. */
TEST_F(Web, TextsAsTyped) {
  open();
  std::string e;
  for (int i = 0; i < 150; i++) e += "%C3%A9";  // 150 times U+00E9, 300 bytes
  std::string link =
      start("id=t2&count=2&node1=1&text1=%01+Rain%0A+&node2=2&text2=" + e);
  std::string key = filetext("s/t2/web.key");
  std::string cut;
  for (int i = 0; i < 100; i++) cut += "\xc3\xa9";
  EXPECT_EQ(key.substr(33), "Rain\n" + cut + "\n");
  EXPECT_NE(call("GET", link).body.find("&quot;Rain&quot;"), std::string::npos);
}

/* The terminal's refusals, shown beside the field they are about. */
TEST_F(Web, StartRefusals) {
  open();
  std::string csrf = field(call("GET", "/").body, "csrf");
  struct {
    const char* form;
    const char* shown;
  } cases[] = {
      {"id=a&count=1", "Must be greater than 2"},
      {"id=a&count=x", "Must be greater than 2"},
      {"id=a&count=182", "Bad number of constructs (182)"},
      {"id=a&count=2&node1=0&node2=5", "Node 0 out of range.  Try again"},
      {"id=a&count=2&node1=301&node2=5", "Node 301 out of range.  Try again"},
      {"id=a&count=2&node1=5&node2=5", "5 already been selected.  Try again"},
      {"id=.a&count=2&node1=1&node2=2", "not beginning with"},
      {"id=a%2Fb&count=2&node1=1&node2=2", "not beginning with"},
      {"id=&count=2&node1=1&node2=2", "not beginning with"},
      {"id=aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa&count=2&node1=1&node2=2",
       "not beginning with"},
  };
  for (const auto& c : cases) {
    reply r = call("POST", "/start", "csrf=" + csrf + "&" + c.form);
    EXPECT_EQ(r.status, 200) << c.form;
    EXPECT_NE(r.body.find(c.shown), std::string::npos) << c.form << "\n"
                                                       << r.body;
  }
  struct stat sb;
  EXPECT_NE(stat("s/a", &sb), 0);
  EXPECT_NE(stat("s/.a", &sb), 0);
}

/* Going back shows the answers given and changes them; the interview
 * goes on from where it stood. */
TEST_F(Web, BackChangesAnAnswer) {
  open(4);
  std::string link = start("id=b1&node=1&node=2&node=3&node=4");
  for (int i = 0; i < 3; i++) EXPECT_EQ(answer(link, 1, 1), 303);
  reply page = call("GET", link);
  EXPECT_NE(page.body.find("pair 4 of 6"), std::string::npos);
  reply back =
      call("POST", link, "csrf=" + field(page.body, "csrf") + "&k=3&go=back");
  ASSERT_EQ(back.status, 303);
  reply old = call("GET", back.location);
  EXPECT_NE(old.body.find("pair 3 of 6"), std::string::npos);
  EXPECT_NE(old.body.find("value=\"1\" required checked"), std::string::npos);
  std::string k;
  EXPECT_EQ(answer(back.location, -3, 2, &k), 303);
  EXPECT_EQ(k, "2");
  /* Pair 3 is now -3 and 2; the next unanswered pair is still 4. */
  std::string rec = filetext("s/b1/pollix.tmp");
  EXPECT_NE(rec.find("PX-Recover-from-pair: 3\n"), std::string::npos);
  EXPECT_NE(rec.find("-3"), std::string::npos);
  EXPECT_NE(call("GET", link).body.find("pair 4 of 6"), std::string::npos);
}

/* A server started again on the same folder serves the interview from its
 * first unanswered pair, with its texts. */
TEST_F(Web, RestartResumes) {
  open(4);
  std::string link = start("id=r1&node=1&node=3&node=4");
  EXPECT_EQ(answer(link, 2, -2), 303);
  std::string cookies = jar;
  open(4);
  jar = "";
  reply page = call("GET", link);
  EXPECT_NE(page.body.find("pair 2 of 3"), std::string::npos);
  EXPECT_NE(page.body.find("C&lt;"), std::string::npos);
  /* The cookie alone brings the respondent back from the study link. */
  jar = cookies;
  reply home = call("GET", "/");
  EXPECT_EQ(home.status, 303);
  EXPECT_EQ(home.location, link);
}

/* An interview the terminal left in STUDY/ID gets a token and is served
 * from its pair; what the web leaves is the terminal's recovery file. */
TEST_F(Web, TerminalRecoveryFile) {
  ASSERT_EQ(mkdir("s", 0777), 0);
  ASSERT_EQ(mkdir("s/t1", 0777), 0);
  interview iv;
  int bad;
  ASSERT_EQ(startinterview(&iv, "s/t1", "t1", {4, 8, 9}, {}, &bad), start_ok);
  ASSERT_EQ(answerpair(&iv, 0, 1, 2), answer_ok);
  int err;
  ASSERT_TRUE(saverecovery(iv, &err));
  /* And one the terminal finished there: listed, and its id taken. */
  ASSERT_EQ(mkdir("s/t0", 0777), 0);
  FILE* fp = std::fopen("s/t0/t0.map", "w");
  std::fputs("Map id: t0\n2\n 1  2\n\n 0  1\n 2  0\n", fp);
  std::fclose(fp);
  std::vector<std::string> fresh = open();
  ASSERT_EQ(fresh, std::vector<std::string>{"t1"});
  EXPECT_EQ(filetext("s/maps.list"), "s/t0/t0.map\n");
  std::string csrf = field(call("GET", "/").body, "csrf");
  EXPECT_NE(
      call("POST", "/start", "csrf=" + csrf + "&id=t0&count=2&node1=1&node2=2")
          .body.find("already taken"),
      std::string::npos);
  jar = "";
  std::string link = resumelink(*st, *st->people["t1"]);
  link = link.substr(link.find("/r/"));
  {
    /* While the terminal holds the folder, the server does not touch it. */
    folderlock terminal;
    long holder;
    ASSERT_EQ(lockfolder("s/t1", &terminal, &holder), lock_taken);
    reply busy = call("GET", link);
    EXPECT_EQ(busy.status, 503);
    EXPECT_NE(busy.body.find("open in another program"), std::string::npos);
  }
  reply page = call("GET", link);
  EXPECT_NE(page.body.find("pair 2 of 3"), std::string::npos) << page.body;
  EXPECT_EQ(answer(link, 3, 3), 303);
  EXPECT_NE(filetext("s/t1/pollix.tmp").find("PX-Recover-from-pair: 2\n"),
            std::string::npos);
  /* The terminal's reader takes the web's file back. */
  interview back;
  EXPECT_EQ(loadrecovery(&back, "s/t1", &err), load_ok);
  EXPECT_EQ(back.next, 2);
}

/* A recovery file that does not read is refused with a page of its own;
 * the server and the other interviews go on. */
TEST_F(Web, MalformedRecoveryFile) {
  ASSERT_EQ(mkdir("s", 0777), 0);
  ASSERT_EQ(mkdir("s/bad", 0777), 0);
  std::string token(32, 'a');
  FILE* fp = std::fopen("s/bad/web.key", "w");
  std::fprintf(fp, "%s\n", token.c_str());
  std::fclose(fp);
  fp = std::fopen("s/bad/pollix.tmp", "w");
  std::fputs("Map id: bad\n3\n 1 2\n", fp);
  std::fclose(fp);
  open(3);
  testing::internal::CaptureStderr();
  reply r = call("GET", "/r/bad/" + token);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(r.status, 503);
  EXPECT_NE(r.body.find("cannot be read"), std::string::npos) << r.body;
  jar = "";
  std::string link = start("id=ok1&node=1&node=2");
  EXPECT_EQ(answer(link, 1, 1), 303);
  EXPECT_NE(filetext("s/ok1/ok1.map"), "(missing)");
}

/* Nothing from a request becomes a path but an id by its rules, and a
 * wrong token says no more than a missing interview. */
TEST_F(Web, HostilePaths) {
  open(3);
  std::string link = start("id=h1&node=1&node=2");
  std::string token = link.substr(link.rfind('/') + 1);
  const char* paths[] = {
      "/r/../h1/",     "/r/h1/../../etc/passwd",
      "/r/../../etc/", "/r//etc/passwd",
      "/r/.h1/",       "/r/h1",
      "/r/",           "/r/h1/00000000000000000000000000000000",
      "/etc/passwd",   "/../s/h1/web.key",
      "/s/h1/web.key", "/style.css/../x",
  };
  for (const char* p : paths) {
    std::string target = p;
    if (target.back() == '/' && target != "/r/") target += token;
    reply r = call("GET", target);
    EXPECT_EQ(r.status, 404) << target;
    EXPECT_EQ(r.body.find(token), std::string::npos) << target;
    EXPECT_EQ(r.cookies, "") << target;
  }
  EXPECT_EQ(call("PUT", link).status, 405);
  EXPECT_EQ(call("DELETE", link).status, 405);
}

/* An id already started cannot be taken over from the start page, and a
 * post needs the interview's token and this server's page. */
TEST_F(Web, TakeoverAndCrossSite) {
  open(3);
  std::string link = start("id=v1&node=1&node=2&node=3");
  std::string token = link.substr(link.rfind('/') + 1);
  EXPECT_EQ(answer(link, 1, 1), 303);
  std::string before = filetext("s/v1/pollix.tmp");
  std::string key = filetext("s/v1/web.key");
  jar = "";
  std::string csrf = field(call("GET", "/").body, "csrf");
  reply take = call("POST", "/start", "csrf=" + csrf + "&id=v1&node=1&node=2");
  EXPECT_EQ(take.status, 200);
  EXPECT_NE(take.body.find("already taken"), std::string::npos);
  EXPECT_EQ(take.body.find(token), std::string::npos);
  EXPECT_EQ(filetext("s/v1/pollix.tmp"), before);
  EXPECT_EQ(filetext("s/v1/web.key"), key);

  struct {
    std::string body;
    httplib::Headers headers;
    int status;
  } posts[] = {
      {"k=1&a=3&b=3&go=next", {}, 403},
      {"csrf=" + std::string(32, '0') + "&k=1&a=3&b=3&go=next", {}, 403},
      {"csrf=" + token + "&k=1&a=3&b=3&go=next",
       {{"Origin", "http://evil.example"}},
       403},
      {"csrf=" + token + "&k=1&a=3&b=3&go=next",
       {{"Sec-Fetch-Site", "cross-site"}},
       403},
      {"csrf=" + token + "&k=9&a=3&b=3&go=next", {}, 303},
      {"csrf=" + token + "&k=x&a=3&b=3&go=next", {}, 303},
      {"csrf=" + token + "&k=1&a=4&b=3&go=next", {}, 200},
      {"csrf=" + token + "&k=1&a=-99&b=-99&go=next", {}, 200},
      {"csrf=" + token + "&k=1&a=&b=2&go=next", {}, 200},
      {"csrf=" + token + "&k=1&a=1e9&b=2&go=next", {}, 200},
  };
  for (const auto& p : posts) {
    reply r = call("POST", link, p.body, p.headers);
    EXPECT_EQ(r.status, p.status) << p.body;
    EXPECT_EQ(filetext("s/v1/pollix.tmp"), before) << p.body;
  }
  /* The start form needs its own token too, and this server's page. */
  EXPECT_EQ(call("POST", "/start", "id=w1&node=1&node=2").status, 403);
  reply home = call("GET", "/");
  EXPECT_EQ(call("POST", "/start",
                 "csrf=" + field(home.body, "csrf") + "&id=w1&node=1&node=2",
                 {{"Origin", "http://other:1"}})
                .status,
            403);
  struct stat sb;
  EXPECT_NE(stat("s/w1", &sb), 0);
  /* The right answer from the right page is taken. */
  EXPECT_EQ(call("POST", link, "csrf=" + token + "&k=1&a=3&b=3&go=next",
                 {{"Origin", "http://127.0.0.1:1"},
                  {"Sec-Fetch-Site", "same-origin"}})
                .status,
            303);
  EXPECT_NE(filetext("s/v1/pollix.tmp").find("PX-Recover-from-pair: 2"),
            std::string::npos);
}

/* With invitations only an invited link starts an interview, with the id
 * the link fixes; each link has its own token. */
TEST_F(Web, Invitations) {
  open(3);
  std::string why;
  ASSERT_TRUE(invite(st.get(), 3, &why)) << why;
  std::string inv = filetext("s/invitations.txt");
  std::vector<std::string> links;
  for (size_t at = 0; at < inv.size();) {
    size_t nl = inv.find('\n', at);
    links.push_back(inv.substr(at, nl - at));
    at = nl + 1;
  }
  ASSERT_EQ(links.size(), 3u);
  struct stat invst;
  ASSERT_EQ(stat("s/invitations.txt", &invst), 0);
  EXPECT_EQ(invst.st_mode & 0777, 0600u);
  EXPECT_NE(links[0], links[1]);
  EXPECT_EQ(links[0].compare(0, 26, "http://127.0.0.1:1/r/R001/"), 0)
      << links[0];
  EXPECT_EQ(call("GET", "/").status, 403);
  EXPECT_EQ(call("POST", "/start", "id=x1&node=1&node=2").status, 403);
  std::string path = links[1].substr(links[1].find("/r/"));
  reply page = call("GET", path);
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("Your code: <b>R002</b>"), std::string::npos);
  /* The id is the invitation's, whatever the form says. */
  reply r = call("POST", "/start",
                 "csrf=" + field(page.body, "csrf") +
                     "&t=" + field(page.body, "t") + "&id=R002&node=1&node=3");
  ASSERT_EQ(r.status, 303);
  EXPECT_EQ(r.location, path);
  EXPECT_NE(filetext("s/R002/pollix.tmp").find("Map id: R002"),
            std::string::npos);
  /* Another invitation's token does not open this one. */
  std::string other = links[0].substr(links[0].rfind('/') + 1);
  reply wrong =
      call("POST", "/start",
           "csrf=" + other + "&t=" + other + "&id=R002&node=1&node=2");
  EXPECT_EQ(wrong.status, 403);
  /* A server started again is still by invitation. */
  open(3);
  jar = "";
  EXPECT_EQ(call("GET", "/").status, 403);
  EXPECT_EQ(call("GET", path).status, 200);
}

/* The links name the address listened on; for the wildcard address the
 * machine's own on its network, never 0.0.0.0. */
TEST(WebLinks, HostOfTheLinks) {
  EXPECT_EQ(linkhost("127.0.0.1"), "127.0.0.1");
  EXPECT_EQ(linkhost("192.168.1.20"), "192.168.1.20");
  EXPECT_EQ(linkhost("::1"), "[::1]");
  std::string any = linkhost("0.0.0.0");
  if (any == "0.0.0.0")
    GTEST_SKIP() << "this machine has no network but loopback";
  EXPECT_NE(any.compare(0, 4, "127."), 0) << any;
}

/* ---- The server on a socket. */

struct Served : Web {
  std::unique_ptr<webserver> svr;
  std::thread th;
  int port = -1;
  void serve(int requesttime = webrequesttime, unsigned threads = webthreads,
             int queuemax = webqueuemax) {
    open(3);
    svr.reset(new webserver(st.get()));
    svr->requesttime = requesttime;
    svr->threads = threads;
    svr->queuemax = queuemax;
    port = svr->bind("127.0.0.1", 0);
    ASSERT_GT(port, 0);
    th = std::thread([this] { svr->listen_after_bind(); });
  }
  void TearDown() override {
    if (svr) svr->stop();
    if (th.joinable()) th.join();
    svr.reset();
    Web::TearDown();
  }
  int connect() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, (struct sockaddr*)&a, sizeof a), 0);
    struct timeval tv = {20, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
  }
  /* Sends raw bytes and reads the reply to its end. */
  std::string raw(const std::string& bytes) {
    int fd = connect();
    (void)!send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    shutdown(fd, SHUT_WR);
    std::string got;
    char buf[4096];
    ssize_t n;
    while ((n = recv(fd, buf, sizeof buf, 0)) > 0) got.append(buf, (size_t)n);
    close(fd);
    return got;
  }
};

TEST_F(Served, HeadersOnEveryReply) {
  serve();
  httplib::Client cli("127.0.0.1", port);
  for (const char* p : {"/", "/style.css", "/nothing", "/r/x/y"}) {
    auto res = cli.Get(p);
    ASSERT_TRUE(res) << p;
    EXPECT_EQ(res->get_header_value("Content-Security-Policy"),
              "default-src 'self'")
        << p;
    EXPECT_EQ(res->get_header_value("X-Content-Type-Options"), "nosniff") << p;
    EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store") << p;
  }
  /* The library's own refusal of a malformed request gets them too. */
  std::string bad = raw("GARBAGE\r\n\r\n");
  EXPECT_EQ(bad.compare(0, 12, "HTTP/1.1 400"), 0) << bad;
  EXPECT_NE(bad.find("default-src 'self'"), std::string::npos);
  EXPECT_NE(bad.find("<h1>400</h1>"), std::string::npos);
}

TEST_F(Served, MalformedAndOversized) {
  serve();
  struct {
    std::string request;
    const char* status;
  } cases[] = {
      {"GET /\r\n\r\n", "HTTP/1.1 400"},
      {"GET / HTTP/1.1 x\r\nHost: x\r\n\r\n", "HTTP/1.1 400"},
      {std::string("\0\x01\x02\r\n\r\n", 7), "HTTP/1.1 400"},
      {"POST /start HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999999999999999\r\n\r\n",
       "HTTP/1.1 413"},
      {"POST /start HTTP/1.1\r\nHost: x\r\nContent-Encoding: gzip\r\nContent-Length: "
       "5\r\n\r\nabcde",
       "HTTP/1.1 400"},
      {"\r\n\r\n", ""},
      {"GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(20000, 'a') +
           "\r\n\r\n",
       "HTTP/1.1 400"},
      {"GET /" + std::string(10000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n",
       "HTTP/1.1 414"},
      {"POST /start HTTP/1.1\r\nHost: x\r\nContent-Type: "
       "application/x-www-form-urlencoded\r\nContent-Length: 100000\r\n\r\n" +
           std::string(100000, 'a'),
       "HTTP/1.1 413"},
      {"POST /start HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
       "ffffffffffffffff\r\nab\r\n",
       "HTTP/1.1 4"},
  };
  for (const auto& c : cases) {
    std::string got = raw(c.request);
    EXPECT_EQ(got.compare(0, std::strlen(c.status), c.status), 0)
        << c.request.substr(0, 60) << " -> " << got.substr(0, 60);
  }
  /* The server still answers. */
  httplib::Client cli("127.0.0.1", port);
  auto res = cli.Get("/");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

/* A client that sends one byte a second is cut off once a request has had
 * its time, and the others are served meanwhile. */
TEST_F(Served, SlowClientCutOff) {
  serve(2);
  int fd = connect();
  std::string req =
      "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: aaaaaaaaaaaaaaaa\r\n\r\n";
  bool cut = false;
  for (size_t i = 0; i < req.size() && !cut; i++) {
    if (send(fd, &req[i], 1, MSG_NOSIGNAL) != 1) cut = true;
    httplib::Client cli("127.0.0.1", port);
    cli.set_read_timeout(5, 0);
    auto res = cli.Get("/style.css");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 1000) > 0) {
      char c;
      if (recv(fd, &c, 1, MSG_DONTWAIT) <= 0) cut = true;
    }
  }
  /* Cut before its last byte: a minute at this pace. */
  EXPECT_TRUE(cut);
  close(fd);
}

/* Connections beyond the threads and the waiting room are refused at
 * once with 503; once the idle ones are cut off, the waiting one is
 * served. */
TEST_F(Served, ConnectionsBounded) {
  serve(3, 1, 1);
  int idle = connect();  // holds the one thread, sending nothing
  usleep(200 * 1000);
  int waiting = connect();  // waits for the thread
  usleep(200 * 1000);
  std::string refused = raw("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(refused.compare(0, 12, "HTTP/1.1 503"), 0) << refused;
  EXPECT_NE(refused.find("default-src 'self'"), std::string::npos);
  EXPECT_EQ(refused.substr(refused.find("\r\n\r\n") + 4),
            "Busy: please try again in a moment.\r\n");
  std::string req =
      "GET /style.css HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  ASSERT_EQ(send(waiting, req.data(), req.size(), MSG_NOSIGNAL),
            (ssize_t)req.size());
  std::string got;
  char buf[4096];
  ssize_t n;
  while ((n = recv(waiting, buf, sizeof buf, 0)) > 0)
    got.append(buf, (size_t)n);
  EXPECT_EQ(got.compare(0, 12, "HTTP/1.1 200"), 0) << got.substr(0, 80);
  /* The idle one was cut off by then. */
  EXPECT_EQ(recv(idle, buf, sizeof buf, MSG_DONTWAIT), 0);
  close(idle);
  close(waiting);
}

/* A stop ends a kept connection at once, not when its client stops
 * sending or its idle time is up. */
TEST_F(Served, StopClosesKeptConnections) {
  serve();
  int fd = connect();
  std::string req = "GET /style.css HTTP/1.1\r\nHost: x\r\n\r\n";
  ASSERT_EQ(send(fd, req.data(), req.size(), MSG_NOSIGNAL),
            (ssize_t)req.size());
  std::string got;
  char buf[65536];
  while (got.find("}\n.bar .w100") == std::string::npos) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    ASSERT_GT(n, 0);
    got.append(buf, (size_t)n);
  }
  std::thread stopper([this] { svr->halt(); });
  struct timeval tv = {2, 0};  // the idle time is 5 s
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ssize_t n;
  do n = recv(fd, buf, sizeof buf, 0);
  while (n > 0);
  EXPECT_EQ(n, 0) << "the kept connection was not closed by the stop";
  close(fd);
  stopper.join();
}

}  // namespace
