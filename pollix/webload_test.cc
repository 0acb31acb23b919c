// Many respondents at once: 200 clients on 127.0.0.1 answer 45 pairs each
// against one pollix -w; every map must hold exactly the answers sent, and
// no request may fail.  The response times are printed, not judged.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <httplib.h>

#include "engine.h"
#include "testutil.h"

namespace {

const int nodes = 10;     // 45 pairs
const int seconds = 240;  // the whole run's bound

int answerab(int i, int k) { return (i + k) % 7 - 3; }
int answerba(int i, int k) { return (i * 3 + k * 5) % 7 - 3; }

std::string hidden(const std::string& page, const std::string& name) {
  std::string key = "name=\"" + name + "\" value=\"";
  size_t at = page.find(key);
  if (at == std::string::npos) return "";
  at += key.size();
  return page.substr(at, page.find('"', at) - at);
}

struct tally {
  std::mutex lock;
  std::vector<double> ms;  // every request's time
  std::vector<std::string> errors;
  void add(double t) {
    std::lock_guard<std::mutex> hold(lock);
    ms.push_back(t);
  }
  void fail(const std::string& e) {
    std::lock_guard<std::mutex> hold(lock);
    if (errors.size() < 20) errors.push_back(e);
  }
};

/* One respondent: the start page, the start, and 45 pairs (each a post and
 * the next page).  False at the first unexpected reply. */
bool respond(int port, int i, tally* t, std::atomic<bool>* stop) {
  httplib::Client cli("127.0.0.1", port);
  cli.set_keep_alive(true);
  /* As browsers do: a request's head and body go out at once. */
  cli.set_tcp_nodelay(true);
  cli.set_connection_timeout(10, 0);
  cli.set_read_timeout(20, 0);
  cli.set_write_timeout(20, 0);
  std::string cookies;
  auto timed = [&](const char* what, int want, auto call) -> httplib::Result {
    auto t0 = std::chrono::steady_clock::now();
    httplib::Result r = call();
    t->add(std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now() - t0)
               .count());
    if (!r || r->status != want) {
      t->fail(std::string(what) + " of client " + std::to_string(i) + ": " +
              (r ? std::to_string(r->status) : httplib::to_string(r.error())));
      return httplib::Result(nullptr, httplib::Error::Unknown,
                             httplib::Headers());
    }
    for (size_t n = 0; n < r->get_header_value_count("Set-Cookie"); n++) {
      std::string c = r->get_header_value("Set-Cookie", n);
      cookies += (cookies.empty() ? "" : "; ") + c.substr(0, c.find(';'));
    }
    return r;
  };
  auto home = timed("start page", 200, [&] { return cli.Get("/"); });
  if (!home) return false;
  char id[16];
  std::snprintf(id, sizeof id, "L%03d", i);
  std::string form = "csrf=" + hidden(home->body, "csrf") + "&id=" + id;
  for (int n = 1; n <= nodes; n++) form += "&node=" + std::to_string(n);
  httplib::Headers h = {{"Cookie", cookies}};
  auto started = timed("start", 303, [&] {
    return cli.Post("/start", h, form, "application/x-www-form-urlencoded");
  });
  if (!started) return false;
  std::string link = started->get_header_value("Location");
  std::string token = link.substr(link.rfind('/') + 1);
  /* WEBLOAD_THINK_MS: a respondent's pause before each answer, for a
   * measurement at a pace nearer a person's (none in the test). */
  const char* think = std::getenv("WEBLOAD_THINK_MS");
  int pause = think ? std::atoi(think) : 0;
  for (int k = 0; k < nodes * (nodes - 1) / 2 && !*stop; k++) {
    if (pause > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(
          pause / 2 + (i * 7 + k * 13) % (pause + 1)));
    auto page = timed("pair page", 200, [&] { return cli.Get(link.c_str()); });
    if (!page || hidden(page->body, "k") != std::to_string(k)) {
      if (page)
        t->fail("client " + std::to_string(i) + " shown the wrong pair");
      return false;
    }
    std::string ans = "csrf=" + token + "&k=" + std::to_string(k) +
                      "&a=" + std::to_string(answerab(i, k)) +
                      "&b=" + std::to_string(answerba(i, k)) + "&go=next";
    if (!timed("answer", 303, [&] {
          return cli.Post(link.c_str(), ans,
                          "application/x-www-form-urlencoded");
        }))
      return false;
  }
  auto last = timed("last page", 200, [&] { return cli.Get(link.c_str()); });
  return last && last->body.find("Thank you") != std::string::npos;
}

/*
 * pollix -w on the study folder "study" with the concept file "names", in
 * a process of its own, as the researcher runs it.  It dies with this test
 * however the test ends (PR_SET_PDEATHSIG), and is killed when the record
 * goes.  WEBLOAD_POLLIX names another build of the program, to measure
 * side by side.
 */
struct server {
  pid_t pid = 0;
  int port = 0;
  bool start(const std::string& where) {
    int out[2];
    if (pipe(out) != 0) return false;
    std::string bin = std::getenv("WEBLOAD_POLLIX")
                          ? std::getenv("WEBLOAD_POLLIX")
                          : POLLIX_BIN;
    std::string w = where;
    char a1[] = "-w", a3[] = "-D", a4[] = "study", a5[] = "-N", a6[] = "names";
    char* argv[] = {&bin[0], a1, &w[0], a3, a4, a5, a6, nullptr};
    pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      dup2(out[1], 1);
      close(out[0]);
      execv(bin.c_str(), argv);
      _exit(127);
    }
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    size_t colon = line.rfind(':');
    port = colon == std::string::npos ? 0 : std::atoi(line.c_str() + colon + 1);
    return port > 0;
  }
  void killnow() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    pid = 0;
  }
  ~server() { killnow(); }
};

void writenames() {
  FILE* fp = std::fopen("names", "w");
  for (int n = 1; n <= nodes; n++) std::fprintf(fp, "%d concept %d\n", n, n);
  std::fclose(fp);
}

/* The map of client i's answers to its first k pairs, as the engine holds
 * it. */
interview answersof(int i, int k) {
  interview iv;
  int bad;
  std::vector<int> ns;
  for (int n = 1; n <= nodes; n++) ns.push_back(n);
  char id[16];
  std::snprintf(id, sizeof id, "L%03d", i);
  startinterview(&iv, "", id, ns, {}, &bad);
  for (int j = 0; j < k; j++)
    answerpair(&iv, j, answerab(i, j), answerba(i, j));
  return iv;
}

TEST(WebLoad, TwoHundredAtOnce) {
  /* WEBLOAD_CLIENTS: another number of respondents, for measurements. */
  const char* many = std::getenv("WEBLOAD_CLIENTS");
  const int clients = many && std::atoi(many) > 0 ? std::atoi(many) : 200;
  incwd cwd("webload");
  writenames();
  server srv;
  ASSERT_TRUE(srv.start("127.0.0.1:0"));
  int port = srv.port;
  pid_t pid = srv.pid;

  tally t;
  std::atomic<bool> stop{false};
  std::atomic<int> done{0};
  auto t0 = std::chrono::steady_clock::now();
  std::vector<std::thread> th;
  for (int i = 0; i < clients; i++)
    th.emplace_back([&, i] { done += respond(port, i, &t, &stop); });
  /* A bound on the whole run: past it the clients stop where they are. */
  std::thread watch([&] {
    while (done < clients && std::chrono::steady_clock::now() - t0 <
                                 std::chrono::seconds(seconds))
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop = true;
  });
  for (auto& x : th) x.join();
  stop = true;
  watch.join();
  double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0)
          .count();
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  srv.pid = 0;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  for (const std::string& e : t.errors) ADD_FAILURE() << e;
  EXPECT_EQ(done.load(), clients);
  /* Every map holds exactly the answers its client sent. */
  int lost = 0, wrong = 0;
  for (int i = 0; i < clients; i++) {
    char id[16];
    std::snprintf(id, sizeof id, "L%03d", i);
    interview iv = answersof(i, paircount(nodes));
    std::string want = maptext(iv.map.get());
    std::string got =
        filetext(("study/" + std::string(id) + "/" + id + ".map").c_str());
    if (got == "(missing)")
      lost++;
    else if (got != want)
      wrong++;
  }
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(wrong, 0);
  std::string list = filetext("study/maps.list");
  EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), clients);

  std::sort(t.ms.begin(), t.ms.end());
  if (!t.ms.empty()) {
    auto at = [&](double q) {
      return t.ms[(size_t)(q * (double)(t.ms.size() - 1))];
    };
    std::printf(
        "webload: %d clients, %zu requests (%d answers) in %.1f s: median %.2f "
        "ms, 90th %.2f ms, 99th %.2f ms, max %.2f ms\n",
        clients, t.ms.size(), clients * paircount(nodes), wall, at(0.5),
        at(0.9), at(0.99), t.ms.back());
  }
}

/* One respondent answering until the server goes: the number of answers
 * the server acknowledged (its 303). */
int answeruntil(int port, int i, std::atomic<int>* total, std::string* link) {
  httplib::Client cli("127.0.0.1", port);
  cli.set_keep_alive(true);
  cli.set_tcp_nodelay(true);
  cli.set_connection_timeout(5, 0);
  cli.set_read_timeout(5, 0);
  auto home = cli.Get("/");
  if (!home || home->status != 200) return 0;
  std::string cookie = home->get_header_value("Set-Cookie");
  cookie = cookie.substr(0, cookie.find(';'));
  char id[16];
  std::snprintf(id, sizeof id, "L%03d", i);
  std::string form = "csrf=" + hidden(home->body, "csrf") + "&id=" + id;
  for (int n = 1; n <= nodes; n++) form += "&node=" + std::to_string(n);
  auto started = cli.Post("/start", {{"Cookie", cookie}}, form,
                          "application/x-www-form-urlencoded");
  if (!started || started->status != 303) return 0;
  *link = started->get_header_value("Location");
  std::string token = link->substr(link->rfind('/') + 1);
  int acked = 0;
  for (int k = 0; k < paircount(nodes); k++) {
    std::string ans = "csrf=" + token + "&k=" + std::to_string(k) +
                      "&a=" + std::to_string(answerab(i, k)) +
                      "&b=" + std::to_string(answerba(i, k)) + "&go=next";
    auto r = cli.Post(link->c_str(), ans, "application/x-www-form-urlencoded");
    if (!r || r->status != 303) break;
    acked++;
    ++*total;
  }
  return acked;
}

/* The server ended by sig while 20 respondents answer: each recovery file
 * reads, holds every answer the server acknowledged, and at most the one
 * in flight besides; started again, the server asks each from there.  A
 * SIGTERM ends it with status 0. */
void endunderload(int sig) {
  incwd cwd("webkill");
  writenames();
  server srv;
  ASSERT_TRUE(srv.start("127.0.0.1:0"));
  const int clients = 20;
  std::vector<int> acked(clients, 0);
  std::vector<std::string> links(clients);
  std::atomic<int> total{0};
  std::vector<std::thread> th;
  for (int i = 0; i < clients; i++)
    th.emplace_back([&, i] {
      acked[(size_t)i] = answeruntil(srv.port, i, &total, &links[(size_t)i]);
    });
  /* Killed a third of the way through (or after 10 s at most). */
  auto t0 = std::chrono::steady_clock::now();
  while (total < clients * paircount(nodes) / 3 &&
         std::chrono::steady_clock::now() - t0 < std::chrono::seconds(10))
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  if (sig == SIGKILL) {
    srv.killnow();
  } else {
    kill(srv.pid, sig);
    int status = 0;
    waitpid(srv.pid, &status, 0);
    srv.pid = 0;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  for (auto& x : th) x.join();
  int inflight = 0, complete = 0;
  for (int i = 0; i < clients; i++) {
    char id[16];
    std::snprintf(id, sizeof id, "L%03d", i);
    if (acked[(size_t)i] == 0 &&
        filetext(("study/" + std::string(id) + "/pollix.tmp").c_str()) ==
            "(missing)")
      continue;  // killed before its interview began
    if (acked[(size_t)i] == paircount(nodes)) {
      complete++;
      continue;
    }
    interview iv;
    int err;
    ASSERT_EQ(loadrecovery(&iv, "study/" + std::string(id), &err), load_ok)
        << id;
    int next = iv.next;
    EXPECT_GE(next, acked[(size_t)i]) << id << ": an acknowledged answer lost";
    EXPECT_LE(next, acked[(size_t)i] + 1) << id;
    inflight += next - acked[(size_t)i];
    EXPECT_EQ(maptext(iv.map.get()), maptext(answersof(i, next).map.get()))
        << id;
  }
  std::printf(
      "webkill: %s under load, %d clients, %d answers acknowledged, %d "
      "finished, %d in flight saved\n",
      sig == SIGKILL ? "SIGKILL" : "SIGTERM", clients,
      (int)std::accumulate(acked.begin(), acked.end(), 0), complete, inflight);
  /* Started again, it serves every interview from its first unanswered
   * pair. */
  server again;
  ASSERT_TRUE(again.start("127.0.0.1:0"));
  httplib::Client cli("127.0.0.1", again.port);
  for (int i = 0; i < clients; i++) {
    if (links[(size_t)i].empty() || acked[(size_t)i] == paircount(nodes))
      continue;
    char id[16];
    std::snprintf(id, sizeof id, "L%03d", i);
    interview iv;
    int err;
    ASSERT_EQ(loadrecovery(&iv, "study/" + std::string(id), &err), load_ok);
    auto page = cli.Get(links[(size_t)i].c_str());
    ASSERT_TRUE(page);
    EXPECT_EQ(hidden(page->body, "k"), std::to_string(iv.next)) << id;
  }
}

TEST(WebLoad, KilledUnderLoad) { endunderload(SIGKILL); }
TEST(WebLoad, StoppedUnderLoad) { endunderload(SIGTERM); }

}  // namespace
