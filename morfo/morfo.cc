// morfo: reads maps in one map form and writes them in another.
#include "morfo.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "csv.h"
#include "forms.h"
#include "frame.h"
#include "mapcache.h"
#include "maprun.h"
#include "outdir.h"
#include "progress.h"

static const char* nomem = "Couldn't get mem for file names.  Exiting.\n";

/* What each word form is, for the usage text; a form missing here is
 * still listed, by its name. */
static const char* formwhat(const char* name) {
  static const struct {
    const char* name;
    const char* what;
  } whats[] = {
      {"csv", "a labelled matrix, one map a file"},
      {"edges", "one influence a row, many maps a file"},
      {"mmp", "a Mental Modeler model, one map a file"},
      {"dot", "a Graphviz digraph, for drawing"},
  };
  for (const auto& w : whats)
    if (std::strcmp(w.name, name) == 0) return w.what;
  return "";
}

static void usage(const char* prog) {
  std::fprintf(stderr, "Usage: %s [options] file [files]\n", prog);
  std::fprintf(stderr, "   or  %s [options] -f listfile\n", prog);
  std::fputs("\tfile and files contain maps, written to standard output\n",
             stderr);
  std::fprintf(stderr,
               "\tlistfile contains a list of files (the first %d are used)\n",
               morfo_listmax);
  std::fputs("\tOptions:\n", stderr);
  std::fputs("\t\t-h\tdisplay this message\n", stderr);
  std::fputs("\t\t-L\tdisplay License information\n", stderr);
  std::fprintf(stderr, "\t\t-d num\tset debug flag to num [%d]\n", def_debug);
  std::fprintf(stderr, "\t\t-i form\tset form of the maps read [%d]\n",
               def_form);
  std::fprintf(stderr,
               "\t\t-o form\tset form of the maps written [%d; %d after -i "
               "csv, edges or mmp]\n",
               def_form, def_wordout);
  std::fputs("\t\t-N file\tname the concepts from file\n", stderr);
  std::fputs(
      "\t\t-O dir\twrite each map to its own file in dir; print the paths\n",
      stderr);
  std::fprintf(stderr,
               "\t\t-s num\tmultiply every influence read by num "
               "[%g]\n",
               def_scale);
  std::fputs(
      "\t\t-W file\tnumber the labels -N lacks alike in every input; write "
      "the names to file\n",
      stderr);
  std::fputs("\tForms:\n", stderr);
  std::fputs("\t\t1\twhole numbers (read and written)\n", stderr);
  std::fputs("\t\t2\tthree decimals (written; read back as form 1)\n", stderr);
  for (const wordform* f = wordforms; f->name; f++) {
    const char* what = formwhat(f->name);
    std::fprintf(stderr, "\t\t%s\t%s%s(%s)\n", f->name, what, *what ? " " : "",
                 f->read ? "read and written" : "written only");
  }
}

/* -i WORD / -o WORD: a word form by name, or else the form number of the
 * first character as ever (with its fall-back warning). */
static const wordform* wordarg(const char* arg, int* form,
                               const char* warning) {
  const wordform* w = findform(arg);
  if (!w) *form = formarg(arg, warning);
  return w;
}

/* Form 1 writes whole numbers: one warning line for a map whose
 * influences it cuts, so that the loss is never silent. */
static void warncut(const maprec* map) {
  long cut = 0;
  for (int i = 1; i <= map->size; i++)
    for (int j = 1; j <= map->size; j++) {
      float v = map->cell[i][j];
      if (std::isnan(v) || v != std::trunc(v)) cut++;
    }
  if (cut > 0)
    std::fprintf(stderr,
                 "Warning: map %s: form 1 cuts the fraction of %ld "
                 "influence%s; -o 2 keeps %s\n",
                 map->id, cut, cut == 1 ? "" : "s", cut == 1 ? "it" : "them");
}

/* A map of one's own with the same id, nodes and cells. */
static mapptr copymap(const maprec* map) {
  std::vector<int> nodes;
  for (int i = 1; i <= map->size; i++) nodes.push_back(map->nodes[i]);
  mapptr copy = newmap(map->id, nodes);
  for (int i = 1; i <= map->size; i++)
    for (int j = 1; j <= map->size; j++) copy->cell[i][j] = map->cell[i][j];
  return copy;
}

/*
 * The maps of list entry i, read with the selected reader (a word form's
 * file may hold several), appended to out.  False when the file could not
 * be opened or read (a message has said why); a malformed file ends the
 * tool in its reader.
 */
static bool readentry(const namelist& names, size_t i, const wordform* inword,
                      labelling* labels, std::vector<mapptr>* out) {
  const char* name = names[i];
  if (!inword) {
    maprec* map = listmap(names, i);
    if (!map) return false;
    out->push_back(copymap(map));
    freemap(map, RELEASE);
    return true;
  }
  /* A file that does not open is passed over, as in form 1. */
  FILE* fp = names.usable(i) ? std::fopen(name, "rb") : nullptr;
  if (!fp) {
    std::fprintf(stderr, "Can't open map file %s\n", name);
    return false;
  }
  std::fclose(fp);
  /* One that opens but cannot be read (a directory, an I/O error) is
   * passed over too; the reader has said which.  A malformed file still
   * ends the run. */
  try {
    inword->read(name, labels, out);
  } catch (const leaving& l) {
    if (l.status != st_open) throw;
    return false;
  }
  return true;
}

/* A form that this build lacks is refused before anything is read. */
static void nommp(const char* prog, const wordform* w) {
  if (mmpmissing && std::strcmp(w->name, "mmp") == 0) {
    std::fprintf(stderr, "%s: %s", prog, mmpmissing);
    leave(st_usage);
  }
}

/* -s FACTOR: a finite number other than 0 (decimal point or comma). */
static double scalearg(const char* prog, const char* arg) {
  double v = 0;
  if (!*arg || csvnumber(arg, ';', &v) != csv_number || v == 0) {
    std::fprintf(stderr,
                 "%s: -s needs a finite number other than 0, not \"%s\"\n",
                 prog, showtext(arg).c_str());
    leave(st_usage);
  }
  return v;
}

/* Every influence of map times factor; one that the cells cannot hold
 * (past the float range) ends the tool, naming the map. */
static void scalemap(maprec* map, double factor, const char* path) {
  for (int i = 1; i <= map->size; i++)
    for (int j = 1; j <= map->size; j++) {
      float v = map->cell[i][j];
      float scaled = (float)(v * factor);
      if (std::isfinite(v) && !std::isfinite(scaled)) {
        std::fprintf(stderr,
                     "%s: map %s: the influence %g of node %d on node %d "
                     "times %g is out of range\n",
                     path, map->id, (double)v, map->nodes[i], map->nodes[j],
                     factor);
        leave(st_baddata);
      }
      map->cell[i][j] = scaled;
    }
}

namespace {
/* What the command line asks for. */
struct settings {
  const char* listname = nullptr;     // -f
  const wordform* inword = nullptr;   // -i WORD, else a numbered form
  const wordform* outword = nullptr;  // -o WORD, else a numbered form
  const char* namesfile = nullptr;    // -N
  const char* dirname = nullptr;      // -O
  const char* wordsfile = nullptr;    // -W
  double scale = def_scale;           // -s
};
}  // namespace

/* The options in command-line order; readmap and writemap are set. */
static void options(const char* prog, int argc, char** argv, settings* st) {
  int outform = def_form;
  bool outgiven = false;  // -o was given
  int c;
  while ((c = getopt(argc, argv, "i:o:d:hf:LN:O:s:W:")) != -1) {
    switch (c) {
      case 'i': {
        int form = 1;
        st->inword =
            wordarg(optarg, &form, "intype (-i) must be between 1 and 9\n");
        if (st->inword) nommp(prog, st->inword);
        if (st->inword && !st->inword->read) {
          std::fprintf(
              stderr, "%s: the %s form is written only; -i %s cannot read it\n",
              prog, st->inword->name, st->inword->name);
          leave(st_usage);
        }
        readmap = rmaps[form];
        break;
      }
      case 'o':
        outgiven = true;
        st->outword =
            wordarg(optarg, &outform, "ouptype (-o) must be between 1 and 9\n");
        if (st->outword) nommp(prog, st->outword);
        writemap = wmaps[outform];
        break;
      case 'N': st->namesfile = optarg; break;
      case 'O':
        /* An empty name would write into the current folder. */
        if (!*optarg) {
          std::fprintf(stderr,
                       "%s: -O needs a directory name (-O . for the current "
                       "one)\n",
                       prog);
          leave(st_usage);
        }
        st->dirname = optarg;
        break;
      case 's': st->scale = scalearg(prog, optarg); break;
      case 'W':
        if (!*optarg) {
          std::fprintf(stderr, "%s: -W needs a file name\n", prog);
          leave(st_usage);
        }
        st->wordsfile = optarg;
        break;
      case 'd': setdebug(optarg); break;
      case 'f': st->listname = optarg; break;
      case 'h': usage(prog); leave(st_ok);
      case 'L': License(stdout); leave(st_ok);
      default: usage(prog); leave(st_usage);
    }
  }
  /* The word forms carry fractions (0.75, M+ = 0.62) that form 1 would cut
   * off, so their maps are written in form 2 unless -o says otherwise. */
  if (st->inword && !outgiven) writemap = wmaps[def_wordout];
  if (st->wordsfile && !st->inword) {
    std::fprintf(stderr,
                 "%s: -W numbers the labels of -i csv, edges or mmp; map "
                 "files hold numbers only\n",
                 prog);
    leave(st_usage);
  }
}

int morfo(int argc, char** argv) {
  const char* prog = argv[0];
  resetrun();
  banner("Vorel Translate", ".");
  settings st;
  options(prog, argc, argv, &st);
  const char* listname = st.listname;
  const wordform* inword = st.inword;
  const wordform* outword = st.outword;
  const char* namesfile = st.namesfile;
  const char* dirname = st.dirname;
  const char* wordsfile = st.wordsfile;
  double scale = st.scale;
  namelist names = mapfiles(prog, listname, argc, argv, morfo_listmax, 1, nomem,
                            nomem, usage);

  /* Refused before anything is written: a second document on standard
   * output would make it no mmp file at all, and dot -Tsvg would draw
   * only the first graph. */
  bool onemap = outword && !dirname &&
                (outword->write == writemmp || outword->write == writedot);
  if (onemap && names.size() > 1) onemapfile(outword->name);

  concepts named;
  if (namesfile) named = readconcepts(namesfile, Maxc);
  labelling labels = makelabelling(namesfile ? &named : nullptr, wordsfile);
  labelling* labelled = namesfile || wordsfile ? &labels : nullptr;
  /* The writers name the concepts of -N and those -W gives. */
  const concepts* conceptfile = labelled ? &labels.names : nullptr;
  const char* ext = outword ? outword->ext : "map";
  outdir dir;
  /* A file of DIR that the run reads could be the target of one of its
   * maps: then every map is read before any is written, so that such a
   * run is refused with nothing written. */
  bool readfirst = false;
  readset reads;
  if (dirname || wordsfile) {
    for (size_t i = 0; i < names.size(); i++)
      if (names.usable(i)) reads.add(names[i]);
    reads.add(listname);
    reads.add(namesfile);
  }
  /* The concept file -W writes holds the -N names, but not the -N file's
   * comments and layout: it never replaces a file the run reads. */
  if (wordsfile) {
    if (const std::string* input = reads.find(wordsfile)) {
      std::fprintf(stderr,
                   "%s: -W %s would replace %s, which this run reads; "
                   "nothing is written\n",
                   prog, wordsfile, input->c_str());
      leave(st_usage);
    }
  }
  if (dirname) {
    dir = makeoutdir(dirname);
    sweepdir(dir);
    bool makesfiles = outword || writemap == wmap1 || writemap == wmap2;
    readfirst = makesfiles && holdsinput(dir, ext, reads);
  }
  bool first = true;  // no map written on standard output yet
  auto write = [&](const maprec* map, FILE* fp, bool firstonfp) {
    if (outword)
      outword->write(fp, map, conceptfile, firstonfp);
    else
      writemap(fp, const_cast<maprec*>(map));
  };
  auto put = [&](const maprec* map) {
    if (!outword && writemap == wmap1) warncut(map);
    if (dirname)
      writeinto(&dir, map->id, ext, [&](FILE* fp) { write(map, fp, true); });
    else
      write(map, stdout, first);
    first = false;
  };

  makecache(2);
  int k = 0, unread = 0;
  std::vector<mapptr> held;  // with readfirst: every map, in order
  /* The numbers -W gave stand in maps already written: a run that ends
   * early still writes the concept file, without the labels of the file
   * it ended at. */
  labelling before;
  struct namesout {
    const labelling* labels;
    const char* path;
    bool done = false;
    ~namesout() {
      if (path && !done) try {
          writelabels(*labels, path);
        } catch (const leaving&) {
        }
    }
  } keep{&before, wordsfile};
  progressguard shown;  // on a terminal only
  if (dirname) progressstart("maps", (long long)names.size());
  for (size_t i = 0; i < names.size(); i++) {
    progressat((long long)i);
    k++;
    std::vector<mapptr> maps;
    if (wordsfile) {
      before = labels;
      keep.labels = &before;
    }
    if (!readentry(names, i, inword, labelled, &maps)) {
      keep.labels = &labels;
      std::fprintf(stderr, "problem getting %dth map...continuing\n", k);
      unread++;
      continue;
    }
    if (onemap && maps.size() > 1) onemapfile(outword->name);
    if (scale != 1)
      for (mapptr& map : maps) scalemap(map.get(), scale, names[i]);
    /* From the first map written on, its labels' numbers stand. */
    keep.labels = &labels;
    for (mapptr& map : maps) {
      if (readfirst)
        held.push_back(std::move(map));
      else
        put(map.get());
    }
  }
  if (readfirst) {
    std::vector<std::string> files;
    for (const mapptr& map : held) {
      files.push_back(outname(&dir, map->id, ext));
      const std::string* input = reads.find(dir.dir + "/" + files.back());
      if (input) {
        std::fprintf(stderr,
                     "%s: writing %s/%s would replace %s, which this run "
                     "reads; nothing is written\n",
                     prog, dir.dir.c_str(), files.back().c_str(),
                     input->c_str());
        keep.done = true;
        leave(st_usage);
      }
    }
    for (size_t m = 0; m < held.size(); m++) {
      const maprec* map = held[m].get();
      if (!outword && writemap == wmap1) warncut(map);
      writenamed(&dir, files[m], [&](FILE* fp) { write(map, fp, true); });
    }
  }
  if (wordsfile) {
    keep.done = true;
    writelabels(labels, wordsfile);
  }
  return endrun(unread, k);
}
