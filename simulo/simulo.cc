// simulo: runs a causal map as a fuzzy cognitive map twice, without and
// with clamped concepts, and prints where each concept settles.
#include "simulo.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "concepts.h"
#include "fcm.h"
#include "frame.h"
#include "mapcache.h"
#include "maprec.h"
#include "numtext.h"

namespace {

/* The command's settings, from the defaults of lib/defaults.h. */
struct settings {
  double W = def_simW;
  fcmparams p;
  bool trace = false;
  const char* names = nullptr;     // -N file
  std::vector<std::string> args;   // -c arguments, in order
  std::vector<std::string> nodes;  // their NODE texts
  std::vector<double> values;      // their VALUEs
};

void usage(const char* prog) {
  std::fprintf(stderr, "Usage: %s [options] mapfile\n", prog);
  std::fputs("\tmapfile contains a map\n", stderr);
  std::fputs("\tOptions:\n", stderr);
  std::fputs("\t\t-h\tdisplay this message\n", stderr);
  std::fputs("\t\t-L\tdisplay license information\n", stderr);
  std::fprintf(stderr, "\t\t-W num\tset largest influence of the scale [%g]\n",
               def_simW);
  std::fprintf(stderr, "\t\t-a num\tset starting activation [%g]\n",
               def_simstart);
  std::fputs("\t\t-r rule\tset update rule: kosko, mkosko, rescaled [mkosko]\n",
             stderr);
  std::fputs(
      "\t\t-q func\tset squashing function: sigmoid, tanh, bivalent, "
      "trivalent [sigmoid]\n",
      stderr);
  std::fprintf(stderr, "\t\t-l num\tset lambda of sigmoid and tanh [%g]\n",
               def_simlambda);
  std::fputs(
      "\t\t-c node=value\thold node at value in the scenario "
      "(repeatable)\n",
      stderr);
  std::fprintf(stderr, "\t\t-e num\tset epsilon of the stop test [%g]\n",
               def_simeps);
  std::fprintf(stderr, "\t\t-x num\tset most steps [%ld]\n", def_simsteps);
  std::fputs("\t\t-t\tprint every state on standard error\n", stderr);
  std::fputs("\t\t-N file\tread concept names from file\n", stderr);
}

double number(const char* prog, char opt, const char* arg) {
  double v;
  if (!decimalarg(arg, &v)) {
    std::fprintf(stderr, "%s: -%c: '%s' is not a finite decimal number\n", prog,
                 opt, arg);
    leave(st_usage);
  }
  return v;
}

double positive(const char* prog, char opt, const char* arg) {
  double v = number(prog, opt, arg);
  if (!(v > 0)) {
    std::fprintf(stderr, "%s: -%c must be greater than 0, not %s\n", prog, opt,
                 arg);
    leave(st_usage);
  }
  return v;
}

long steps(const char* prog, const char* arg) {
  long long v = 0;
  if (!wholearg(arg, 1, sim_moststeps, &v)) {
    std::fprintf(stderr,
                 "%s: -x must be a whole number from 1 to %ld, not '%s'\n",
                 prog, sim_moststeps, arg);
    leave(st_usage);
  }
  return (long)v;
}

void options(int argc, char** argv, settings* st) {
  const char* prog = argv[0];
  int c;
  while ((c = getopt(argc, argv, "hLW:a:r:q:l:c:e:x:tN:")) != -1) {
    switch (c) {
      case 'h': usage(prog); leave(st_ok);
      case 'L': License(stdout); leave(st_ok);
      case 'W': st->W = positive(prog, 'W', optarg); break;
      case 'a': st->p.start = number(prog, 'a', optarg); break;
      case 'l': st->p.lambda = positive(prog, 'l', optarg); break;
      case 'e': st->p.eps = positive(prog, 'e', optarg); break;
      case 'x': st->p.maxsteps = steps(prog, optarg); break;
      case 't': st->trace = true; break;
      case 'N': st->names = optarg; break;
      case 'r':
        if (!std::strcmp(optarg, "kosko"))
          st->p.r = r_kosko;
        else if (!std::strcmp(optarg, "mkosko"))
          st->p.r = r_mkosko;
        else if (!std::strcmp(optarg, "rescaled"))
          st->p.r = r_rescaled;
        else {
          std::fprintf(stderr,
                       "%s: unknown rule '%s' (kosko, mkosko or rescaled)\n",
                       prog, optarg);
          leave(st_usage);
        }
        break;
      case 'q':
        if (!std::strcmp(optarg, "sigmoid"))
          st->p.q = q_sigmoid;
        else if (!std::strcmp(optarg, "tanh"))
          st->p.q = q_tanh;
        else if (!std::strcmp(optarg, "bivalent"))
          st->p.q = q_bivalent;
        else if (!std::strcmp(optarg, "trivalent"))
          st->p.q = q_trivalent;
        else {
          std::fprintf(stderr,
                       "%s: unknown function '%s' (sigmoid, tanh, bivalent "
                       "or trivalent)\n",
                       prog, optarg);
          leave(st_usage);
        }
        break;
      case 'c': {
        /* NODE=VALUE splits at the last '=', so a name may hold one. */
        const char* eq = std::strrchr(optarg, '=');
        if (!eq || eq == optarg) {
          std::fprintf(stderr, "%s: -c wants NODE=VALUE, not '%s'\n", prog,
                       optarg);
          leave(st_usage);
        }
        double v;
        if (!decimalarg(eq + 1, &v)) {
          std::fprintf(stderr,
                       "%s: -c %s: '%s' is not a finite decimal number\n", prog,
                       optarg, eq + 1);
          leave(st_usage);
        }
        st->args.emplace_back(optarg);
        st->nodes.emplace_back(optarg, (size_t)(eq - optarg));
        st->values.push_back(v);
        break;
      }
      default: usage(prog); leave(st_usage);
    }
  }
}

/* Refuses a cell that is not finite or lies beyond the scale. */
void checkcells(const char* file, const maprec* map, double W) {
  for (int i = 1; i <= map->size; i++)
    for (int j = 1; j <= map->size; j++) {
      float v = map->cell[i][j];
      if (std::isfinite(v) && std::fabs((double)v) <= W) continue;
      std::fprintf(
          stderr, "%s: map %s, cell in row %d, column %d (node %d on node %d) ",
          file, map->id, i, j, map->nodes[i], map->nodes[j]);
      if (!std::isfinite(v))
        std::fputs("is not a finite number\n", stderr);
      else
        std::fprintf(stderr, "is %g, beyond the largest influence %g (-W)\n",
                     (double)v, W);
      leave(st_baddata);
    }
}

/* The positions the clamps hold, each clamp on every position of its node
 * number (a map may repeat a node number). */
std::vector<clamp> resolve(const char* prog, const settings& st,
                           const maprec* map, const concepts* names) {
  std::vector<clamp> out;
  std::vector<int> seen;
  for (size_t k = 0; k < st.nodes.size(); k++) {
    const std::string& text = st.nodes[k];
    const char* whole = st.args[k].c_str();
    int node = 0;
    if (!wholenumber(text, &node)) {
      if (!names) {
        std::fprintf(stderr,
                     "%s: -c %s: '%s' is not a node number (names need -N)\n",
                     prog, whole, text.c_str());
        leave(st_usage);
      }
      node = conceptnumber(*names, text);
      if (!node) {
        std::fprintf(stderr, "%s: -c %s: concept file %s names no '%s'\n", prog,
                     whole, names->file.c_str(), text.c_str());
        leave(st_usage);
      }
    }
    bool inmap = false;
    for (int a = 1; a <= map->size; a++)
      if (map->nodes[a] == node) {
        inmap = true;
        out.push_back({a - 1, st.values[k]});
      }
    if (!inmap) {
      if (wholenumber(text, nullptr))
        std::fprintf(stderr, "%s: -c %s: map %s has no node %s\n", prog, whole,
                     map->id, text.c_str());
      else
        std::fprintf(stderr, "%s: -c %s: map %s has no node %d (%s)\n", prog,
                     whole, map->id, node, text.c_str());
      leave(st_usage);
    }
    for (int s : seen)
      if (s == node) {
        std::fprintf(stderr, "%s: -c %s: node %d is clamped twice\n", prog,
                     whole, node);
        leave(st_usage);
      }
    seen.push_back(node);
  }
  return out;
}

/* The verdict line of one run, on standard error. */
void verdictline(const char* label, const fcmresult& r) {
  if (r.v == v_fixed)
    std::fprintf(stderr, "%s: fixed point after %ld steps\n", label, r.steps);
  else if (r.v == v_cycle)
    std::fprintf(stderr, "%s: limit cycle of period %ld after %ld steps\n",
                 label, r.period, r.steps);
  else
    std::fprintf(stderr, "%s: no fixed point after %ld steps\n", label,
                 r.steps);
}

fcmresult onerun(const char* prog, const fcm& m, const settings& st,
                 const std::vector<clamp>& clamps, const char* label) {
  fcmresult r = fcmrun(m, st.p, clamps, st.trace ? stderr : nullptr, label);
  if (r.overflow) {
    std::fprintf(stderr,
                 "%s: the %s run overflows at step %ld: the activations "
                 "leave the range of numbers; use smaller -a or clamp "
                 "values\n",
                 prog, label, r.steps);
    leave(st_usage);
  }
  verdictline(label, r);
  return r;
}

}  // namespace

bool decimalarg(const char* s, double* v) {
  if (!*s) return false;
  for (const char* c = s; *c; c++)
    if (!std::strchr("0123456789+-.eE", *c)) return false;
  errno = 0;
  char* end;
  double d = std::strtod(s, &end);
  if (end == s || *end || !std::isfinite(d)) return false;
  *v = d == 0 ? 0.0 : d;  // -0 is 0, printed without a sign
  return true;
}

int simulo(int argc, char** argv) {
  const char* prog = argv[0];
  settings st;
  resetrun();
  banner("Vorel Scenario", ".");
  options(argc, argv, &st);
  int left = argc - optind;
  if (left != 1) {
    std::fprintf(stderr, "Wrong number (%d) of arguments.\n", left);
    usage(prog);
    leave(st_usage);
  }
  concepts names;
  if (st.names) names = readconcepts(st.names, Maxc);

  const char* file = argv[optind];
  mapptr map(loadmap(prog, file));
  if (!map) {
    std::fputs("Problem reading map\n", stderr);
    leave(st_baddata);
  }
  checkcells(file, map.get(), st.W);
  std::vector<clamp> clamps =
      resolve(prog, st, map.get(), st.names ? &names : nullptr);

  fcm m;
  int n = map->size;
  m.n = n;
  m.wt.resize((size_t)n * n);
  for (int i = 1; i <= n; i++)
    for (int j = 1; j <= n; j++)
      m.wt[(size_t)(j - 1) * n + (i - 1)] = (double)map->cell[i][j] / st.W;

  fcmresult base = onerun(prog, m, st, {}, "baseline");
  fcmresult scen = onerun(prog, m, st, clamps, "scenario");

  std::fputs("concept\tname\tbaseline\tscenario\tchange\n", stdout);
  for (int a = 1; a <= n; a++) {
    const char* name = st.names ? conceptname(names, map->nodes[a]) : nullptr;
    double b = base.values[(size_t)a - 1], s = scen.values[(size_t)a - 1];
    std::printf("%d\t", map->nodes[a]);
    putfield(stdout, name ? name : "");
    std::printf("\t%.6f\t%.6f\t%.6f\n", b, s, s - b);
  }
  return st_ok;
}
