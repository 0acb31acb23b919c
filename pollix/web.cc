// pollix -w: the command line of the web mode, and the run of the server
// until a signal ends it.
#include "web.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

#include "concepts.h"
#include "frame.h"
#include "mapcache.h"
#include "pollix.h"
#include "pxlang.h"
#include "webserve.h"

bool webwanted(int argc, char** argv) {
  /* The options as getopt reads them: a letter that takes an argument
   * takes the rest of its word or the next word. */
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    if (a[0] != '-' || !a[1]) return false;
    if (std::strcmp(a, "--") == 0) return false;
    for (const char* p = a + 1; *p; p++) {
      if (*p == 'w' || *p == 'D' || *p == 'k') return true;
      if (std::strchr("rLN", *p)) {
        if (!p[1]) i++;
        break;
      }
    }
  }
  return false;
}

void webusage(FILE* fp) {
  std::fputs("\t-w [addr:]port\tServe the interview to browsers (with -D)\n",
             fp);
  std::fputs("\t-D folder\tThe study folder of the web interviews\n", fp);
  std::fputs("\t-k count\tWrite count invitation links; only they start\n", fp);
}

[[noreturn]] static void badline(const char* why) {
  std::fprintf(stderr, "%s\n", why);
  pollixusage();
  leave(st_usage);
}

/* "[ADDR:]PORT" into *addr and *port; false when it does not read. */
static bool readaddr(const std::string& arg, std::string* addr, int* port) {
  size_t colon = arg.rfind(':');
  std::string p = colon == std::string::npos ? arg : arg.substr(colon + 1);
  *addr = colon == std::string::npos ? "127.0.0.1" : arg.substr(0, colon);
  if (addr->size() >= 2 && (*addr)[0] == '[' && addr->back() == ']')
    *addr = addr->substr(1, addr->size() - 2);
  int v = -1;
  auto r = std::from_chars(p.data(), p.data() + p.size(), v);
  if (p.empty() || r.ec != std::errc() || r.ptr != p.data() + p.size() ||
      v < 0 || v > 65535 || addr->empty())
    return false;
  *port = v;
  return true;
}

/* The host to put in the links: the address listened on, or, for the
 * wildcard address, this machine's first address on a network (an IPv4
 * one of an interface that is up), which respondents can open. */
std::string linkhost(const std::string& addr) {
  bool any = addr == "0.0.0.0" || addr == "::" || addr == "*";
  std::string host = addr;
  struct ifaddrs* list = nullptr;
  if (any && getifaddrs(&list) == 0) {
    for (struct ifaddrs* i = list; i; i = i->ifa_next) {
      if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET ||
          !(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK))
        continue;
      char buf[INET_ADDRSTRLEN];
      auto* v4 = (const struct sockaddr_in*)i->ifa_addr;
      if (inet_ntop(AF_INET, &v4->sin_addr, buf, sizeof buf)) {
        host = buf;
        break;
      }
    }
    freeifaddrs(list);
  }
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

static bool loopback(const std::string& addr) {
  return addr == "localhost" || addr == "::1" ||
         addr.compare(0, 4, "127.") == 0;
}

/* The signals that end the server, held back in every thread so that the
 * watcher alone takes them. */
static sigset_t endings() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

int pollixweb(int argc, char** argv) {
  resetrun();
  Maxc = pxmax;
  banner("Pollix", ".", "-C");
  getlang(nullptr);
  const char* waddr = nullptr;
  const char* dir = nullptr;
  int invitations = 0;
  concepts names;
  bool named = false;
  int c;
  while ((c = getopt(argc, argv, "hCL:N:w:D:k:")) != -1) {
    switch (c) {
      case 'C': License(stdout); leave(st_ok);
      case 'h': pollixusage(); leave(st_ok);
      case 'L': getlang(optarg); break;
      case 'N':
        names = readconcepts(optarg, pxmax);
        named = true;
        break;
      case 'w': waddr = optarg; break;
      case 'D': dir = optarg; break;
      case 'k': {
        std::string k = optarg;
        auto r = std::from_chars(k.data(), k.data() + k.size(), invitations);
        if (k.empty() || r.ec != std::errc() || r.ptr != k.data() + k.size() ||
            invitations < 1 || invitations > 999)
          badline("The number of invitations (-k) must be 1 to 999.");
        break;
      }
      default: pollixusage(); leave(st_usage);
    }
  }
  if (optind < argc) badline("The web mode takes no file names.");
  if (!waddr || !dir)
    badline("The web mode needs both -w [addr:]port and -D folder.");
  std::string addr;
  int port;
  if (!readaddr(waddr, &addr, &port))
    badline("The address of -w must be [addr:]port, the port 0 to 65535.");
  if (named) {
    int offered = 0;
    for (const std::string& n : names.names) offered += !n.empty();
    if (offered < 2) {
      std::fprintf(stderr, "The concept file %s names fewer than 2 concepts.\n",
                   names.file.c_str());
      leave(st_baddata);
    }
  }

  /* One open folder lock per interview in progress: as many as the system
   * lets this process have. */
  struct rlimit rl;
  if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
    rl.rlim_cur = rl.rlim_max;
    setrlimit(RLIMIT_NOFILE, &rl);
  }
  sigset_t set = endings();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);

  study st;
  webserver svr(&st);
  int bound = svr.bind(addr, port);
  if (bound < 0) {
    std::fprintf(stderr, "Can't listen on %s:%d: %s\n", addr.c_str(), port,
                 std::strerror(errno));
    leave(st_open);
  }
  std::string base = "http://" + linkhost(addr) + ":" + std::to_string(bound);
  std::string why;
  std::vector<std::string> fresh;
  int status =
      openstudy(&st, dir, base, named ? &names : nullptr, &fresh, &why);
  if (status != st_ok) {
    std::fprintf(stderr, "%s\n", why.c_str());
    leave(status);
  }
  if (invitations > 0 && !invite(&st, invitations, &why)) {
    std::fprintf(stderr, "%s\n", why.c_str());
    leave(st_open);
  }
  std::printf("%s/\n", base.c_str());
  for (const std::string& id : fresh)
    std::printf("Resume link for %s: %s\n", id.c_str(),
                resumelink(st, *st.people[id]).c_str());
  std::fflush(stdout);
  if (!loopback(addr))
    std::fprintf(stderr,
                 "Warning: listening on %s: anyone on that network can reach "
                 "the interview\n",
                 addr.c_str());
  if (invitations > 0)
    std::fprintf(stderr, "Wrote %d invitation links to %s/%s\n", invitations,
                 dir, invitename);

  std::atomic<bool> signalled{false};
  std::thread watcher([&svr, &signalled, set] {
    int sig = 0;
    sigwait(&set, &sig);
    signalled = true;
    svr.halt();
  });
  bool served = svr.listen_after_bind();
  /* A stop that came from elsewhere (a failure of the listening socket)
   * leaves the watcher waiting: it is woken by a signal of our own. */
  if (!signalled) pthread_kill(watcher.native_handle(), SIGTERM);
  watcher.join();
  if (!served && !signalled) {
    std::fprintf(stderr, "The server stopped: %s\n", std::strerror(errno));
    return st_open;
  }
  std::fputs("Stopped: every answer given is saved.\n", stderr);
  return st_ok;
}
