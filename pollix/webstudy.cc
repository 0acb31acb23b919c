// The study folder of the interview in a browser.
#include "webstudy.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "frame.h"

const char* const keyname = "web.key";
const char* const listname = "maps.list";
const char* const invitename = "invitations.txt";

/* The most a key file may hold: a token and up to 300 texts. */
static const size_t keymax = 1 << 20;

std::string newtoken() {
  unsigned char raw[tokenhex / 2];
  size_t got = 0;
  while (got < sizeof raw) {
    ssize_t n = getrandom(raw + got, sizeof raw - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return "";
    got += (size_t)n;
  }
  static const char hex[] = "0123456789abcdef";
  std::string t;
  for (unsigned char c : raw) {
    t += hex[c >> 4];
    t += hex[c & 15];
  }
  return t;
}

bool sametoken(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  /* Every byte is looked at whatever the first difference, so the time
   * says nothing about how much of a guess was right. */
  volatile unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); i++)
    diff = (unsigned char)(diff | (unsigned char)(a[i] ^ b[i]));
  return diff == 0 && !a.empty();
}

static std::string join(const std::string& dir, const std::string& name) {
  return dir.empty() ? name : dir + "/" + name;
}

static bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

/* The key file's text: the token, then one node text a line. */
static std::string keytext(const respondent& r) {
  std::string s = r.token + "\n";
  for (size_t i = 1; i < r.iv.texts.size(); i++) s += r.iv.texts[i] + "\n";
  return s;
}

/* Makes the file at path, if it is not there, readable by its owner
 * only: a replacement keeps the mode of the file it replaces, so the
 * token is never in a file that others may read, not even for a moment. */
static void private0600(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) close(fd);
}

static bool writekey(const study& s, const respondent& r, std::string* why) {
  int err = 0;
  std::string dir = join(s.dir, r.id);
  private0600(join(dir, keyname));
  if (replacefile(dir, keyname, keytext(r), &err)) return true;
  *why = "cannot write " + join(dir, keyname) + ": " + std::strerror(err);
  return false;
}

/* Reads the token and the texts of r's key file; false when it is missing
 * or holds no token. */
static bool readkey(const study& s, respondent* r,
                    std::vector<std::string>* texts) {
  std::string text;
  int err;
  if (!readfile(join(join(s.dir, r->id), keyname), keymax, &text, &err))
    return false;
  size_t nl = text.find('\n');
  if (nl != tokenhex) return false;
  r->token = text.substr(0, nl);
  texts->clear();
  for (size_t at = nl + 1; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    texts->push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return true;
}

/* The maps.list line of a finished map: its path as the study folder was
 * given, so that mapgap -f STUDY/maps.list finds it from the same place. */
static std::string mappath(const study& s, const std::string& id) {
  return join(join(s.dir, id), id + ".map");
}

/* Rewrites maps.list with every finished map, in id order.  The writes
 * take their turns, each with every map finished before it; the table is
 * held only while it is read, so the requests of others never wait for
 * the disk. */
static bool writelist(study& s, std::string* why) {
  std::lock_guard<std::mutex> turn(s.listlock);
  std::string text;
  {
    std::lock_guard<std::mutex> hold(s.lock);
    for (const auto& p : s.people)
      if (p.second->done) text += mappath(s, p.first) + "\n";
  }
  int err = 0;
  if (replacefile(s.dir, listname, text, &err)) return true;
  *why = "cannot write " + join(s.dir, listname) + ": " + std::strerror(err);
  return false;
}

/* The interview of r as its folder holds it: finished (a map and no
 * recovery file, or a recovery file past the last pair), started, or
 * claimed only. */
static void lookat(const study& s, respondent* r) {
  std::string dir = join(s.dir, r->id);
  r->started = exists(join(dir, recname)) || exists(join(dir, r->id + ".map"));
  r->done = !exists(join(dir, recname)) && exists(join(dir, r->id + ".map"));
}

int openstudy(study* s, const std::string& dir, const std::string& base,
              const concepts* names, std::vector<std::string>* fresh,
              std::string* why) {
  s->dir = dir;
  s->base = base;
  s->names = names;
  s->offered.clear();
  if (names)
    for (size_t n = 1; n < names->names.size(); n++)
      if (!names->names[n].empty()) s->offered.push_back((int)n);
  if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
    *why = "Can't create study folder " + dir + ": " + std::strerror(errno);
    return st_open;
  }
  /* Two servers on one study would each rewrite maps.list without the
   * other's maps. */
  long holder = 0;
  switch (lockfolder(dir.c_str(), &s->flock, &holder)) {
    case lock_taken: break;
    case lock_busy:
      *why = "Another program";
      if (holder > 0) *why += " (process " + std::to_string(holder) + ")";
      *why += " is serving or interviewing in the study folder " + dir +
              ".  Exiting.";
      return st_usage;
    case lock_failed:
      if (errno != ENOTDIR) {
        *why =
            "Can't lock the study folder " + dir + ": " + std::strerror(errno);
        return st_open;
      }
  }
  std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(dir.c_str()), closedir);
  if (!d) {
    *why = "Can't open study folder " + dir + ": " + std::strerror(errno);
    return st_open;
  }
  /* What a killed server left of a maps.list it was writing. */
  sweeptemps(dir);
  s->invited = exists(join(dir, invitename));
  fresh->clear();
  while (struct dirent* e = readdir(d.get())) {
    std::string id = e->d_name;
    struct stat st;
    if (!folderid(id) || stat(join(dir, id).c_str(), &st) != 0 ||
        !S_ISDIR(st.st_mode))
      continue;
    auto r = std::make_shared<respondent>();
    r->id = id;
    sweeptemps(join(dir, id));
    lookat(*s, r.get());
    std::vector<std::string> texts;
    if (!readkey(*s, r.get(), &texts)) {
      /* A folder the terminal interview left (or any other): a
       * respondent comes back to it only with a token, so an unfinished
       * one gets one now, and its link is printed; a finished one (its
       * ID.map) needs none, and is listed with the others. */
      if (!r->started) continue;
      if (r->done) {
        s->people[id] = r;
        continue;
      }
      r->token = newtoken();
      if (r->token.empty() || !writekey(*s, *r, why)) {
        if (why->empty()) *why = "Can't read the system's random source";
        return st_open;
      }
      fresh->push_back(id);
    }
    s->people[id] = r;
  }
  if (!writelist(*s, why)) return st_open;
  return st_ok;
}

std::string resumelink(const study& s, const respondent& r) {
  return s.base + "/r/" + r.id + "/" + r.token;
}

bool invite(study* s, int k, std::string* why) {
  std::lock_guard<std::mutex> hold(s->lock);
  std::string lines;
  int n = 1;
  for (int made = 0; made < k; n++) {
    char id[16];
    std::snprintf(id, sizeof id, "R%03d", n);
    if (s->people.count(id) || exists(join(s->dir, id))) continue;
    if (mkdir(join(s->dir, id).c_str(), 0777) != 0) {
      *why = "Can't create " + join(s->dir, id) + ": " + std::strerror(errno);
      return false;
    }
    auto r = std::make_shared<respondent>();
    r->id = id;
    r->token = newtoken();
    if (r->token.empty()) {
      *why = "Can't read the system's random source";
      return false;
    }
    if (!writekey(*s, *r, why)) return false;
    s->people[id] = r;
    lines += resumelink(*s, *r) + "\n";
    made++;
  }
  std::string old;
  int err = 0;
  std::string path = join(s->dir, invitename);
  if (exists(path) && !readfile(path, 64 << 20, &old, &err)) {
    *why = "Can't read " + path + ": " + std::strerror(err);
    return false;
  }
  private0600(path);
  if (!replacefile(s->dir, invitename, old + lines, &err)) {
    *why = "Can't write " + path + ": " + std::strerror(err);
    return false;
  }
  s->invited = true;
  return true;
}

std::shared_ptr<respondent> findperson(study* s, const std::string& id) {
  if (!folderid(id)) return nullptr;
  std::lock_guard<std::mutex> hold(s->lock);
  auto at = s->people.find(id);
  if (at != s->people.end()) return at->second;
  return nullptr;
}

claimresult claim(study* s, const std::string& id,
                  std::shared_ptr<respondent>* out, std::string* why) {
  auto r = std::make_shared<respondent>();
  r->id = id;
  r->token = newtoken();
  if (r->token.empty()) {
    *why = "Can't read the system's random source";
    return claim_failed;
  }
  std::string dir = join(s->dir, id);
  {
    std::lock_guard<std::mutex> hold(s->lock);
    /* A folder of that name, whoever made it, belongs to someone: the
     * mkdir is the claim, so two respondents typing one id at once
     * cannot both have it. */
    if (s->people.count(id)) return claim_taken;
    if (mkdir(dir.c_str(), 0777) != 0) {
      if (errno == EEXIST) return claim_taken;
      *why = "Can't create " + dir + ": " + std::strerror(errno);
      return claim_failed;
    }
    s->people[id] = r;
  }
  /* No one but this request knows the token yet, so the key is written
   * outside the table's lock. */
  if (!writekey(*s, *r, why)) {
    std::lock_guard<std::mutex> hold(s->lock);
    s->people.erase(id);
    rmdir(dir.c_str());
    return claim_failed;
  }
  *out = r;
  return claim_ok;
}

/* Lets r's folder go, for the terminal to use. */
static void unlock(respondent* r) {
  if (r->flock.fd >= 0) close(r->flock.fd);
  r->flock.fd = -1;
}

/* Takes the folder lock of r's interview for as long as the server holds
 * it open. */
static bool lockperson(const study& s, respondent* r, std::string* why) {
  if (r->flock.fd >= 0) return true;
  long holder = 0;
  switch (lockfolder(join(s.dir, r->id).c_str(), &r->flock, &holder)) {
    case lock_taken: return true;
    case lock_busy:
      *why = "This interview is open in another program";
      if (holder > 0) *why += " (process " + std::to_string(holder) + ")";
      *why += "; try again when it has ended.";
      return false;
    case lock_failed:
      *why = "The folder of this interview cannot be locked.";
      return false;
  }
  return false;
}

bool begin(study* s, respondent* r, const std::vector<int>& nodes,
           const std::vector<std::string>& texts, std::string* why) {
  if (!lockperson(*s, r, why)) return false;
  int bad = 0;
  interview iv;
  std::string dir = join(s->dir, r->id);
  if (startinterview(&iv, dir, r->id, nodes, texts, &bad) != start_ok) {
    *why = "The interview could not be started.";
    return false;
  }
  r->iv = std::move(iv);
  int err = 0;
  if (!writekey(*s, *r, why)) return false;
  if (!saverecovery(r->iv, &err)) {
    *why = "cannot save " + join(dir, recname) + ": " + std::strerror(err);
    return false;
  }
  r->started = true;
  return true;
}

/* Writes r's finished map, lists it and removes its recovery file, as the
 * terminal interview does at its end. */
static bool finish(study* s, respondent* r, std::string* why) {
  int err = 0;
  std::string dir = join(s->dir, r->id);
  if (!savemap(r->iv, r->id + ".map", &err)) {
    *why =
        "cannot write " + join(dir, r->id + ".map") + ": " + std::strerror(err);
    return false;
  }
  r->done = true;
  if (!writelist(*s, why)) std::fprintf(stderr, "%s\n", why->c_str());
  if (!removerecovery(r->iv, &err))
    std::fprintf(stderr, "Warning: could not remove %s: %s\n",
                 join(dir, recname).c_str(), std::strerror(err));
  /* Done: the folder is free for the terminal again, and the answers,
   * all in the map file now, leave the server's memory. */
  unlock(r);
  r->iv = interview();
  return true;
}

bool ready(study* s, respondent* r, std::string* why) {
  if (r->done || !r->started) return true;
  if (!lockperson(*s, r, why)) return false;
  if (r->iv.map) return true;
  std::string dir = join(s->dir, r->id);
  interview iv;
  int err = 0;
  loadresult got;
  try {
    got = loadrecovery(&iv, dir, &err);
  } catch (const leaving&) {
    got = load_badmap;
  }
  if (got == load_none) {
    /* Finished and listed, but stopped before the recovery file went. */
    lookat(*s, r);
    if (r->done) return true;
  }
  if (got != load_ok) {
    *why = "The saved interview in " + dir + " cannot be read.";
    unlock(r);
    return false;
  }
  std::vector<std::string> texts;
  respondent tmp;
  tmp.id = r->id;
  if (readkey(*s, &tmp, &texts))
    for (size_t i = 0; i < texts.size() && i + 1 < iv.texts.size(); i++)
      iv.texts[i + 1] = texts[i];
  /* Texts the key lacks (a terminal interview's) come from the concept
   * file where it names the node. */
  if (s->names)
    for (int i = 1; i <= iv.map->size && (size_t)i < iv.texts.size(); i++)
      if (iv.texts[i].empty())
        if (const char* name = conceptname(*s->names, iv.map->nodes[i]))
          iv.texts[i] = name;
  r->iv = std::move(iv);
  if (finished(r->iv)) return finish(s, r, why);
  return true;
}

bool record(study* s, respondent* r, int k, int ab, int ba, std::string* why) {
  interview& iv = r->iv;
  int oldab, oldba, oldnext = iv.next;
  pairanswers(iv, k, &oldab, &oldba);
  if (answerpair(&iv, k, ab, ba) != answer_ok) {
    *why = "That answer does not fit this pair.";
    return false;
  }
  int err = 0;
  if (!saverecovery(iv, &err)) {
    /* Not on disk, so not taken: the page is asked again. */
    int a = iv.ross[k].first, b = iv.ross[k].second;
    iv.map->cell[a][b] = (float)oldab;
    iv.map->cell[b][a] = (float)oldba;
    iv.next = oldnext;
    *why = std::string("The answer could not be saved: ") + std::strerror(err) +
           ".  Please try again.";
    std::fprintf(stderr, "Error: cannot save %s: %s\n",
                 infolder(iv, recname).c_str(), std::strerror(err));
    return false;
  }
  if (finished(iv)) return finish(s, r, why);
  return true;
}
