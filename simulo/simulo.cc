// simulo: runs a causal map as a fuzzy cognitive map twice, without and
// with clamped concepts, and prints where each concept settles.
#include "simulo.h"

#include <algorithm>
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
#include "maprun.h"
#include "numtext.h"
#include "replace.h"
#include "scale.h"
#include "trail.h"

namespace {

/* The command's settings, from the defaults of lib/defaults.h. */
struct settings {
  // weights divides the cells by W and checkcells refuses a cell beyond it, so an accepted map has
  // weights from -1 to 1. A cell of 2 at W 4 becomes 0.5.
  double W = def_simW;
  fcmparams p;
  bool trace = false;
  const char* names = nullptr;     // -N file
  // args, nodes and values grow together, one entry for each -c, so index k means the same clamp
  // in all three. resolve and drawtrail index them side by side.
  std::vector<std::string> args;   // -c arguments, in order
  std::vector<std::string> nodes;  // their NODE texts
  std::vector<double> values;      // their VALUEs
  // A null or empty name means that the maps come from the command line.
  const char* list = nullptr;      // -f listfile
  const char* table = nullptr;     // -T file: the scenario's states
  const char* picture = nullptr;   // -g file: their picture
};

// Prints and returns. The callers end the tool themselves, with st_ok after -h and st_usage after
// a bad command line.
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
  std::fputs("\t\t-f listfile\trun the scenario on every map of listfile\n",
             stderr);
  std::fprintf(stderr, "\t\t-m num\tset max. maps in list [%d]\n", def_maxf);
  std::fputs("\t\t-T file\twrite the scenario's states to file\n", stderr);
  std::fputs("\t\t-g file\tdraw the scenario's states as SVG in file\n",
             stderr);
}

long steps(const char* prog, const char* arg) {
  long long v = 0;
  if (!wholearg(arg, 1, sim_moststeps, &v)) {
    std::fprintf(stderr,
                 "%s: -x must be a whole number from 1 to %ld, not '%s'\n",
                 prog, sim_moststeps, arg);
    leave(st_usage);
  }
  // The value lies between 1 and sim_moststeps, which is itself printed as a long, so the cast
  // loses nothing.
  return (long)v;
}

// Fills st and leaves optind at the first map argument, which simulo counts from. For a repeated
// option the last one wins, except for -c, whose clamps add up. File names are kept as pointers
// into argv, not as copies.
void options(int argc, char** argv, settings* st) {
  const char* prog = argv[0];
  int c;
  // A letter with a colon takes an argument. A new option needs its letter here, a case below and
  // a line in usage.
  while ((c = getopt(argc, argv, "hLW:a:r:q:l:c:e:x:tN:f:m:T:g:")) != -1) {
    switch (c) {
      case 'h': usage(prog); leave(st_ok);
      case 'L': License(stdout); leave(st_ok);
      case 'W': st->W = positiveopt(prog, 'W', optarg); break;
      case 'a': st->p.start = numberopt(prog, 'a', optarg); break;
      case 'l': st->p.lambda = positiveopt(prog, 'l', optarg); break;
      case 'e': st->p.eps = positiveopt(prog, 'e', optarg); break;
      case 'x': st->p.maxsteps = steps(prog, optarg); break;
      case 't': st->trace = true; break;
      case 'N': st->names = optarg; break;
      case 'f': st->list = optarg; break;
      case 'm': setmaxf(optarg); break;
      case 'T': st->table = optarg; break;
      case 'g': st->picture = optarg; break;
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
        // The second test refuses an empty node text, as in "=0.5". By the split at the last '=',
        // "a=b=0.5" gives the node "a=b" and the value 0.5.
        if (!eq || eq == optarg) {
          std::fprintf(stderr, "%s: -c wants NODE=VALUE, not '%s'\n", prog,
                       optarg);
          leave(st_usage);
        }
        double v;
        // An empty value, as in "3=", fails here too. A signed zero comes back as plain zero, so
        // -c 3=-0 holds the node at 0.
        if (!decimalarg(eq + 1, &v)) {
          std::fprintf(stderr,
                       "%s: -c %s: '%s' is not a finite decimal number\n", prog,
                       optarg, eq + 1);
          leave(st_usage);
        }
        // The three vectors are extended only after both checks have passed, which keeps them the
        // same length.
        st->args.emplace_back(optarg);
        st->nodes.emplace_back(optarg, (size_t)(eq - optarg));
        st->values.push_back(v);
        break;
      }
      // getopt returns '?' for an unknown letter or a missing argument, and both end up here.
      default: usage(prog); leave(st_usage);
    }
  }
}

/* Refuses a cell that is not finite or lies beyond the scale. */
void checkcells(const char* file, const maprec* map, double W) {
  // Rows, columns and nodes of a maprec count from 1 to size.
  for (int i = 1; i <= map->size; i++)
    for (int j = 1; j <= map->size; j++) {
      float v = map->cell[i][j];
      // The bound itself is allowed: with W 3, cells of 3 and -3 pass and 3.5 does not. The first
      // cell that fails ends the tool, so later ones go unreported.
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
                           const maprec* map, const concepts* names,
                           bool* lacks = nullptr) {
  std::vector<clamp> out;
  // Node numbers already clamped, for the test against duplicates below.
  std::vector<int> seen;
  for (size_t k = 0; k < st.nodes.size(); k++) {
    const std::string& text = st.nodes[k];
    const char* whole = st.args[k].c_str();
    int node = 0;
    // The number reading is tried first, so a text that is a whole number is taken as a node
    // number even if a concept has that text as its name.
    if (!wholenumber(text, &node)) {
      if (!names) {
        std::fprintf(stderr,
                     "%s: -c %s: '%s' is not a node number (names need -N)\n",
                     prog, whole, text.c_str());
        leave(st_usage);
      }
      // A result of 0 means that the concept file has no such name.
      node = conceptnumber(*names, text);
      if (!node) {
        std::fprintf(stderr, "%s: -c %s: concept file %s names no '%s'\n", prog,
                     whole, names->file.c_str(), text.c_str());
        leave(st_usage);
      }
    }
    bool inmap = false;
    // The loop runs to the end instead of stopping at the first match. Positions in a clamp count
    // from 0, places in the map from 1: with nodes 5, 7, 5 the option -c 5=1 yields positions 0
    // and 2.
    for (int a = 1; a <= map->size; a++)
      if (map->nodes[a] == node) {
        inmap = true;
        out.push_back({a - 1, st.values[k]});
      }
    if (!inmap) {
      // Tests the text again only to choose the message: a node given by name is shown with both
      // its number and its name.
      if (wholenumber(text, nullptr))
        std::fprintf(stderr, "%s: -c %s: map %s has no node %s\n", prog, whole,
                     map->id, text.c_str());
      else
        std::fprintf(stderr, "%s: -c %s: map %s has no node %d (%s)\n", prog,
                     whole, map->id, node, text.c_str());
      /* Over several maps, a map without the concept is left out and the
       * others are run. */
      if (lacks) {
        *lacks = true;
        // out holds just the clamps before this one, so the caller must look at *lacks before it
        // uses the result.
        return out;
      }
      leave(st_usage);
    }
    // Numbers are compared, not texts, so a node clamped once by number and once by name is caught
    // as well. This ends the tool even in a run over several maps.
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

/* The verdict of a run without its steps: "fixed point", "limit cycle of
 * period P" or "no fixed point". */
std::string verdictword(const fcmresult& r) {
  if (r.v == v_fixed) return "fixed point";
  if (r.v == v_cycle) return "limit cycle of period " + std::to_string(r.period);
  return "no fixed point";
}

/* The verdict line of one run, on standard error. */
void verdictline(const char* label, const fcmresult& r) {
  std::fprintf(stderr, "%s: %s after %ld steps\n", label,
               verdictword(r).c_str(), r.steps);
}

/* A run without a word of its own (-t traces it). */
fcmresult quietrun(const fcm& m, const settings& st,
                   const std::vector<clamp>& clamps, const char* label,
                   const stepfn& each = stepfn()) {
  // The trace goes to standard error, which keeps the table on standard output clean of it.
  // Overflow is not looked at here: the caller must pass the result to checkrun before using its
  // values.
  return fcmrun(m, st.p, clamps, st.trace ? stderr : nullptr, label, each);
}

/* A run whose activations overflowed ends the tool. */
void checkrun(const char* prog, const fcmresult& r, const char* label) {
  if (!r.overflow) return;
  std::fprintf(stderr,
               "%s: the %s run overflows at step %ld: the activations "
               "leave the range of numbers; use smaller -a or clamp "
               "values\n",
               prog, label, r.steps);
  leave(st_usage);
}

/* A run, its overflow checked, its verdict line written unless quiet. */
fcmresult onerun(const char* prog, const fcm& m, const settings& st,
                 const std::vector<clamp>& clamps, const char* label,
                 bool quiet = false) {
  fcmresult r = quietrun(m, st, clamps, label);
  // Checked before the verdict line, so an overflowed run ends the tool without a verdict.
  checkrun(prog, r, label);
  if (!quiet) verdictline(label, r);
  return r;
}

/* The weights of map on the scale W: wt[i * n + j] = cell[i][j] / W. */
fcm weights(const maprec* map, double W) {
  fcm m;
  int n = map->size;
  m.n = n;
  // The cast comes before the product, so n * n is computed as size_t and not as int.
  m.wt.resize((size_t)n * n);
  // Shifts from places counted from 1 to a flat array by rows, counted from 0: with n = 3,
  // cell[2][3] lands in wt[(2 - 1) * 3 + 2], which is wt[5].
  for (int i = 1; i <= n; i++)
    for (int j = 1; j <= n; j++)
      m.wt[(size_t)(i - 1) * n + (j - 1)] = (double)map->cell[i][j] / W;
  return m;
}

/* The map in file ("-": standard input); a file that cannot be opened or
 * read ends the tool with status 2. */
maprec* readone(const char* prog, const char* file) {
  if (std::strcmp(file, "-") != 0) return uncachedmap(prog, file);
  bool ioerr;
  maprec* map = readnamed(stdin, "standard input", &ioerr);
  // Keeps two failures apart: a read error ends here with st_open, while a null map without one
  // goes back to single, which ends with st_baddata.
  if (ioerr) {
    std::fprintf(stderr, "%s: Error reading standard input. Exiting\n", prog);
    leave(st_open);
  }
  return map;
}

/* The column label of a concept: its name from -N, else its number. */
std::string conceptlabel(const settings& st, const concepts& names, int node) {
  // names is filled only when -N was given, so it is not consulted otherwise. An empty name falls
  // back to the number just as a missing one does.
  const char* name = st.names ? conceptname(names, node) : nullptr;
  return name && *name ? std::string(name) : std::to_string(node);
}

[[noreturn]] void cantwrite(const char* prog, const char* path, int err) {
  // Callers pass errno, which can be 0 if no system call set it. EIO then stands in, since the
  // text for 0 would speak of success.
  std::fprintf(stderr, "%s: Can't write file %s (%s)\n", prog, path,
               std::strerror(err ? err : EIO));
  leave(st_open);
}

/* -T: the header, then one row a state, written as the run goes (a run of
 * a million steps is never held in memory). */
void tablehead(FILE* fp, const settings& st, const concepts& names,
               const maprec* map) {
  std::fputs("step", fp);
  for (int a = 1; a <= map->size; a++) {
    std::fputc('\t', fp);
    putfield(fp, conceptlabel(st, names, map->nodes[a]).c_str());
  }
  std::fputc('\n', fp);
}

void tablerow(FILE* fp, long step, const double* a, int n) {
  char buf[32];
  std::fprintf(fp, "%ld", step);
  for (int j = 0; j < n; j++) {
    // A negative zero compares equal to 0 and is replaced by 0.0, so it prints without a minus
    // sign.
    std::snprintf(buf, sizeof buf, "\t%.6f", a[j] == 0 ? 0.0 : a[j]);
    std::fputs(buf, fp);
  }
  std::fputc('\n', fp);
}

// Any value other than the first two reads as "rescaled", so a new rule must be added here as well
// as in options. squashname ends in the same way with "trivalent".
const char* rulename(rule r) {
  return r == r_kosko ? "kosko" : r == r_mkosko ? "mkosko" : "rescaled";
}

const char* squashname(squash q) {
  return q == q_sigmoid  ? "sigmoid"
         : q == q_tanh   ? "tanh"
         : q == q_bivalent ? "bivalent"
                           : "trivalent";
}

// Up to six significant digits without trailing zeros: 0.50 gives "0.5" and 1.0 gives "1".
std::string fmtnum(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

/* -g: the picture of the scenario's states. */
void drawtrail(const char* prog, const settings& st, const concepts& names,
               const maprec* map, const std::vector<clamp>& clamps,
               const trail& tr, const fcmresult& r) {
  // Indexed from 0 by position in the map, like the values in the trail and the pos of a clamp, so
  // all three can be matched without a lookup.
  std::vector<trailline> lines((size_t)map->size);
  for (int a = 1; a <= map->size; a++) {
    int node = map->nodes[a];
    // With the name Rain, node 7 is labelled "7 Rain"; without a name it is "concept 7".
    const char* name = st.names ? conceptname(names, node) : nullptr;
    lines[(size_t)a - 1].label = name && *name
                                     ? std::to_string(node) + " " + name
                                     : "concept " + std::to_string(node);
  }
  for (const clamp& c : clamps) lines[(size_t)c.pos].held = true;
  trailtext text;
  text.title = std::string("Scenario run of map ") + map->id;
  text.caption = std::string("Rule ") + rulename(st.p.r) + ", function " +
                 squashname(st.p.q);
  if (st.p.q == q_sigmoid || st.p.q == q_tanh)
    text.caption += " (lambda " + fmtnum(st.p.lambda) + ")";
  text.caption += ", start " + fmtnum(st.p.start) + ", scale " +
                  fmtnum(st.W) + ": " + verdictword(r) + " after " +
                  std::to_string(r.steps) + " steps.";
  // Goes through the -c options, not the clamped positions, so a node that the map repeats is
  // listed once. The result reads like "3 = 1, Rain = 0.5".
  for (size_t k = 0; k < st.args.size(); k++)
    text.held += (k ? ", " : "") + st.nodes[k] + " = " + fmtnum(st.values[k]);
  sweeptempsof(st.picture);
  if (!replacefile(st.picture, trailsvg(tr, lines, text)))
    cantwrite(prog, st.picture, errno);
}

/* One map: both runs and the table of where each concept settles; with -T
 * and -g the scenario's states as well. */
int single(const char* prog, const settings& st, const concepts& names,
           const char* file) {
  // mapptr owns the map until single returns, so the raw pointers handed out below stay valid for
  // both runs and the picture.
  mapptr map(readone(prog, file));
  if (!map) {
    std::fputs("Problem reading map\n", stderr);
    leave(st_baddata);
  }
  const char* shown = std::strcmp(file, "-") ? file : "standard input";
  checkcells(shown, map.get(), st.W);
  // Resolved before the baseline run, so a bad -c ends the tool before any time goes into
  // stepping.
  std::vector<clamp> clamps =
      resolve(prog, st, map.get(), st.names ? &names : nullptr);

  fcm m = weights(map.get(), st.W);
  int n = m.n;
  // Same weights and parameters as the scenario, but no clamps, so the change column shows the
  // effect of the clamps alone. No step function is passed, which keeps the baseline out of the -T
  // and -g files.
  fcmresult base = onerun(prog, m, st, {}, "baseline");

  trail tr;
  // Must be set before the first add, which copies n values from each state.
  tr.n = n;
  FILE* table = nullptr;
  stepfn each;
  // The lambda captures by reference and reads table at each call, so it sees the handle that the
  // -T branch sets later. With neither option, each stays empty.
  if (st.table || st.picture)
    each = [&](long t, const double* a) {
      if (table) tablerow(table, t, a, n);
      if (st.picture) tr.add(t, a);
    };
  fcmresult scen;
  if (st.table) {
    /* The table goes to a temporary file beside its place while the run
     * writes it, and is put in place only when it is whole: a full disk or
     * a run that overflows leaves the old file as it was. */
    sweeptempsof(st.table);
    pendingfile pend;
    // Tells whether preparefile got as far as the callback. If it did not, scen holds no result
    // and must not be judged.
    bool ran = false;
    bool written = preparefile(
        st.table,
        [&](FILE* fp) {
          table = fp;
          // The header has to come first, because the rows are written from inside the run on the
          // next line.
          tablehead(fp, st, names, map.get());
          scen = quietrun(m, st, clamps, "scenario", each);
          ran = true;
          // fp comes from preparefile and is not used after the callback, so the pointer is
          // dropped.
          table = nullptr;
        },
        &pend);
    // Comes before placefile, so an overflow ends the tool with the old file still in place. It is
    // also reported ahead of a write error.
    if (ran) checkrun(prog, scen, "scenario");
    // placefile is tried only if the writing succeeded.
    if (!written || !placefile(&pend)) cantwrite(prog, st.table, errno);
  } else {
    scen = quietrun(m, st, clamps, "scenario", each);
    checkrun(prog, scen, "scenario");
  }
  verdictline("scenario", scen);
  // Drawn after the run, when tr holds the whole course. If the picture cannot be written, the
  // tool ends before the table below is printed, though a -T file would already be in place;
  if (st.picture) drawtrail(prog, st, names, map.get(), clamps, tr, scen);

  std::fputs("concept\tname\tbaseline\tscenario\tchange\n", stdout);
  for (int a = 1; a <= n; a++) {
    const char* name = st.names ? conceptname(names, map->nodes[a]) : nullptr;
    double b = base.values[(size_t)a - 1], s = scen.values[(size_t)a - 1];
    std::printf("%d\t", map->nodes[a]);
    // A missing name leaves an empty field, so the rows keep their five columns.
    putfield(stdout, name ? name : "");
    // The change is taken before rounding, so its last digit may differ from the printed columns:
    // 0.1000004 and 0.2000006 print as 0.100000 and 0.200001, with a change of 0.100000.
    std::printf("\t%.6f\t%.6f\t%.6f\n", b, s, s - b);
  }
  return st_ok;
}

/* One map's row of a run over several maps. */
struct maprow {
  std::string id;
  std::string verdict;
  long steps = 0;
  // Sorted by node number with no number twice once several has filled it; its printing loop
  // depends on both.
  std::vector<std::pair<int, double>> values;  // node number, final value
};

/* Several maps: the scenario on each, one row a map, the columns the union
 * of their concepts in ascending number. */
int several(const char* prog, const settings& st, const concepts& names,
            const namelist& files) {
  std::vector<maprow> rows;
  // unread counts maps that could not be opened or read, unrun those that were read but lack a
  // clamped node.
  int unread = 0, unrun = 0;
  for (size_t k = 0; k < files.size(); k++) {
    const char* name = files[k];
    mapptr map;
    // A name that usable refuses is not opened, not even "-", and counts as unread.
    bool in = std::strcmp(name, "-") == 0 && files.usable(k);
    FILE* fp = in ? stdin : files.usable(k) ? std::fopen(name, "r") : nullptr;
    if (!fp) {
      std::fprintf(stderr, "Couldn't read map %s\n", name);
      unread++;
      continue;
    }
    {
      // For standard input the guard gets null, so it is handed only files opened here. The block
      // ends its life before the run starts.
      closer guard{in ? nullptr : fp};
      map.reset(readnamed(fp, in ? "standard input" : name));
    }
    if (!map) {
      unread++;
      continue;
    }
    // Unlike an unreadable map, a bad cell ends the whole command, and no row has been printed by
    // then.
    checkcells(in ? "standard input" : name, map.get(), st.W);
    bool lacks = false;
    std::vector<clamp> clamps =
        resolve(prog, st, map.get(), st.names ? &names : nullptr, &lacks);
    if (lacks) {
      unrun++;
      continue;
    }
    fcm m = weights(map.get(), st.W);
    // Quiet, because the verdict and the steps go into the row. An overflow in one map still ends
    // the whole command.
    fcmresult r = onerun(prog, m, st, clamps, map->id, true);
    maprow row;
    row.id = map->id;
    row.verdict = verdictword(r);
    row.steps = r.steps;
    /* A node number that a map repeats takes the value of its first
     * place. */
    for (int a = 1; a <= map->size; a++)
      row.values.push_back({map->nodes[a], r.values[(size_t)a - 1]});
    // Stable, so repeats of a node stay in map order: nodes 5, 3, 5 with values 0.1, 0.2, 0.3
    // become 3: 0.2, 5: 0.1, 5: 0.3. unique then keeps the first of equal neighbours and drops 5:
    // 0.3.
    std::stable_sort(
        row.values.begin(), row.values.end(),
        [](const std::pair<int, double>& x, const std::pair<int, double>& y) {
          return x.first < y.first;
        });
    row.values.erase(
        std::unique(row.values.begin(), row.values.end(),
                    [](const std::pair<int, double>& x,
                       const std::pair<int, double>& y) {
                      return x.first == y.first;
                    }),
        row.values.end());
    rows.push_back(std::move(row));
  }

  // The columns depend on all the maps, so no row can be printed until the last map has run.
  std::vector<int> all;
  for (const maprow& row : rows)
    for (const auto& v : row.values) all.push_back(v.first);
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());

  std::fputs("map\tverdict\tsteps", stdout);
  for (int node : all) {
    std::fputc('\t', stdout);
    putfield(stdout, conceptlabel(st, names, node).c_str());
  }
  std::fputc('\n', stdout);
  for (const maprow& row : rows) {
    std::printf("%s\t%s\t%ld", row.id.c_str(), row.verdict.c_str(), row.steps);
    // Walks the row and the columns in step. Both ascend and the columns contain the row's nodes,
    // so one index is enough: columns 1, 3, 5 and a row with 1 and 5 give a value, an empty field
    // and a value.
    size_t at = 0;
    for (int node : all) {
      std::fputc('\t', stdout);
      if (at < row.values.size() && row.values[at].first == node)
        std::printf("%.6f", row.values[at++].second);
    }
    std::fputc('\n', stdout);
  }
  int status = endrun(unread, (int)files.size());
  if (unrun) {
    std::fprintf(stderr, "%d of %d maps could not be run\n", unrun,
                 (int)files.size());
    // Maps left out change the status only when endrun found nothing to report, so its own status
    // is kept.
    if (status == st_ok) status = st_baddata;
  }
  return status;
}

}  // namespace

// Reads the options, settles where the maps come from, loads the names and then hands over to
// single or several.
int simulo(int argc, char** argv) {
  const char* prog = argv[0];
  settings st;
  resetrun();
  banner("Vorel Scenario", ".");
  options(argc, argv, &st);
  int left = argc - optind;
  bool list = st.list && *st.list;
  // With a list no map may be named on the command line; without one at least one must be.
  if (list ? left > 0 : left == 0) {
    if (list)
      std::fputs("Too many arguments.\n", stderr);
    else
      std::fprintf(stderr, "Wrong number (%d) of arguments.\n", left);
    usage(prog);
    leave(st_usage);
  }
  // A list counts as several maps even if it names just one, so the form of the output follows
  // from the command line and not from the list's contents.
  bool many = list || left > 1;
  if (many && (st.table || st.picture)) {
    std::fprintf(stderr, "%s: -%c shows the run of one map, not of several\n",
                 prog, st.table ? 'T' : 'g');
    leave(st_usage);
  }
  concepts names;
  // Without -N names stays empty, and st.names is what the other functions test before they use
  // it.
  if (st.names) names = readconcepts(st.names, Maxc);
  if (!many) return single(prog, st, names, argv[optind]);
  namelist files =
      list ? readlist(prog, st.list, Maxf, "Couldn't get mem for file names.\n",
                      0, "-m")
           : copyargs(argc, argv, optind, "Couldn't get mem for file names.\n");
  return several(prog, st, names, files);
}
