// Maps taken out to a word form and brought back in with -O give back the
// same maps: ids (from the file names or the map column), node order and
// values.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <random>
#include <set>

#include "formtest.h"
#include "morfo.h"

namespace {

/* The form-1 reader's map of a file. */
mapptr readfile(const std::string& path) {
  // Null means the file could not be opened. The tests assert on it before they hand a map read
  // back to differ, which dereferences both its maps.
  FILE* fp = std::fopen(path.c_str(), "r");
  if (!fp) return nullptr;
  mapptr m(rmap1(fp));
  std::fclose(fp);
  return m;
}

/* "" when a and b are the same map, else the first difference. */
std::string differ(const maprec* a, const maprec* b) {
  // The ids are C strings: one side is made a std::string so that the text is compared and not the
  // pointers.
  if (std::string(a->id) != b->id)
    return std::string("id ") + a->id + " / " + b->id;
  // This must come before the loops, which index b's arrays up to a's size.
  if (a->size != b->size) return std::string("size in ") + a->id;
  // Nodes are compared by position, so the same nodes in another order count as a difference.
  for (int i = 1; i <= a->size; i++)
    if (a->nodes[i] != b->nodes[i]) return std::string("nodes in ") + a->id;
  // The values are compared exactly, with no tolerance: the tests pass maps that both came out of
  // the form-1 reader, so equal decimals in the files give equal floats.
  for (int i = 1; i <= a->size; i++)
    for (int j = 1; j <= a->size; j++)
      if (a->cell[i][j] != b->cell[i][j])
        return std::string("cell ") + std::to_string(i) + "," +
               std::to_string(j) + " in " + a->id;
  return "";
}

/* The lines of a text. */
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> v;
  size_t pos = 0;
  // The texts "a\nb" and "a\nb\n" both give two lines: a final newline adds no empty line, and a
  // last line without one is still taken. An empty line in the middle is kept, so a stray one
  // upsets the counts the tests check.
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    v.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return v;
}

/* Random maps written in form 2 (values to three decimals) into dir, and
 * the maps as the form-1 reader reads those files. */
struct sample {
  // files[k] holds the text of maps[k]; the tests pair inputs, listed outputs and maps by this
  // shared index.
  std::vector<std::string> files;
  std::vector<mapptr> maps;
};

sample randommaps(std::mt19937* rng, const scratch& s, const std::string& sub,
                  int count) {
  // These are 65 characters, and the closing NUL makes sizeof 66, so the highest index drawn below
  // is 64, the '-', and the NUL is never part of an id.
  static const char idchars[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-";
  // Both ends can be drawn: pick(1, 300) gives 1 and 300 too.
  auto pick = [&](int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(*rng);
  };
  sample out;
  std::set<std::string> ids;
  std::string dir = s.dir + "/" + sub;
  mkdir(dir.c_str(), 0777);
  // The loop counts maps made and not rounds, because a refused id uses up a round without giving
  // a map.
  while ((int)out.maps.size() < count) {
    std::string id;
    int len = pick(1, 32);
    for (int i = 0; i < len; i++) id += idchars[pick(0, sizeof idchars - 2)];
    /* A leading '.' is no safe id; equal ids would share a file. */
    if (id[0] == '.' || !ids.insert(id).second) continue;
    int n = pick(2, 14);
    std::set<int> used;
    std::vector<int> nodes;
    // The numbers are distinct and stay in the order drawn, usually not ascending, so a form that
    // sorted the nodes would be caught by differ.
    while ((int)nodes.size() < n) {
      int node = pick(1, 300);
      if (used.insert(node).second) nodes.push_back(node);
    }
    mapptr m = newmap(id, nodes);
    for (int i = 1; i <= n; i++)
      for (int j = 1; j <= n; j++) {
        // Kinds 0 to 4 leave the cell as newmap made it, 5 to 7 give a whole number from -3 to 3,
        // and 8 and 9 give thousandths: a draw of -1250 becomes -1.25. The diagonal is filled like
        // the other cells.
        int kind = pick(0, 9);
        if (kind < 5) continue;
        m->cell[i][j] = kind < 8 ? pick(-3, 3) : pick(-3000, 3000) / 1000.0f;
      }
    std::string path = dir + "/" + id + ".map";
    FILE* fp = std::fopen(path.c_str(), "w");
    wmap2(fp, m.get());
    // Closing flushes the text to disk; readfile opens the same path again below and could
    // otherwise find it cut short.
    std::fclose(fp);
    out.files.push_back(path);
    // The map kept is the one read back and not m, so the tests compare with what the file says,
    // and a rounding made while writing it cannot pass for a fault of the round trip.
    out.maps.push_back(readfile(path));
  }
  return out;
}

/* A concept file naming a random half of the concepts, with names that
 * need quotes in a row of cells. */
std::string randomnames(std::mt19937* rng, const scratch& s) {
  // Between them the words hold a comma, quotes, a semicolon, a tab, a letter outside ASCII and a
  // leading '#', each of which could upset a reader or writer of separated cells.
  static const char* words[] = {"rain",        "crop, yield",   "say \"so\"",
                                "caf\xc3\xa9", "soil;quality",  "x\ty",
                                "price",       "#not a comment"};
  std::string text = "# names\n";
  for (int n = 1; n <= 300; n++) {
    // The concepts left out have no name, so one map can mix named and unnamed nodes.
    if ((*rng)() % 2) continue;
    // The number behind the word keeps the names apart: words are used again, but "rain 4" and
    // "rain 7" differ. The first tab on the line ends the number; the one in "x\ty" belongs to the
    // name.
    text += std::to_string(n) + "\t" + words[(*rng)() % 8] + " " +
            std::to_string(n) + "\n";
  }
  return s.file("study.names", text);
}

// Each form is written by one run and read by a second one, whose inputs are the file names the
// first listed on its standard output. The ids have to survive in the file names, as each file
// holds one map.
TEST(RoundTrip, ThroughOneFilePerMap) {
  // A fixed seed makes a failing trial come back on the next run. The maps may differ between
  // standard libraries, which are free in how uniform_int_distribution draws.
  std::mt19937 rng(20261222);
  for (int trial = 0; trial < 12; trial++) {
    scratch s;
    // Odd trials use a concept file, even ones plain numbers, and the map count goes from 1 to 5:
    // trial 7 has names and 3 maps.
    bool named = trial % 2;
    std::string namesfile = named ? randomnames(&rng, s) : "";
    sample in = randommaps(&rng, s, "in", 1 + trial % 5);
    for (const char* form : readforms()) {
      std::string out = s.dir + "/" + form;
      std::vector<std::string> args = {"-o", form, "-O", out};
      if (named) args.insert(args.end(), {"-N", namesfile});
      args.insert(args.end(), in.files.begin(), in.files.end());
      run there = morforun(args);
      ASSERT_EQ(there.status, 0) << there.err;
      // The list must follow the order of the inputs, since index k stands for the same map on
      // both sides.
      std::vector<std::string> list = lines(there.out);
      ASSERT_EQ(list.size(), in.files.size());
      for (size_t k = 0; k < list.size(); k++)
        EXPECT_EQ(list[k], out + "/" + in.maps[k]->id + "." + form);

      std::string back = s.dir + "/back-" + form;
      args = {"-i", form, "-o", "2", "-O", back};
      // The second run needs the same concept file as the first to turn the names back into the
      // node numbers.
      if (named) args.insert(args.end(), {"-N", namesfile});
      args.insert(args.end(), list.begin(), list.end());
      run again = morforun(args);
      ASSERT_EQ(again.status, 0) << again.err;
      std::vector<std::string> maps = lines(again.out);
      ASSERT_EQ(maps.size(), in.files.size());
      for (size_t k = 0; k < maps.size(); k++) {
        EXPECT_EQ(maps[k], back + "/" + in.maps[k]->id + ".map");
        mapptr m = readfile(maps[k]);
        ASSERT_TRUE(m) << maps[k];
        EXPECT_EQ(differ(in.maps[k].get(), m.get()), "")
            << form << " trial " << trial;
      }
    }
  }
}

// The example maps go out to each form and back in form 1, and must return not just as equal maps
// but as the same bytes.
TEST(RoundTrip, TheExamples) {
  std::string src = SRCDIR;
  std::vector<std::string> files;
  std::vector<mapptr> maps;
  for (int k = 1; k <= 5; k++) {
    files.push_back(src + "/examples/farmer" + std::to_string(k) + ".map");
    maps.push_back(readfile(files.back()));
    ASSERT_TRUE(maps.back()) << files.back();
  }
  for (const char* form : readforms()) {
    // A new scratch for each form lets the folders out and back keep the same names without mixing
    // the forms.
    scratch s;
    std::vector<std::string> args = {"-o", form,
                                     "-N", src + "/examples/farmers.names",
                                     "-O", s.dir + "/out"};
    args.insert(args.end(), files.begin(), files.end());
    run there = morforun(args);
    ASSERT_EQ(there.status, 0) << there.err;
    args = {"-i", form,           "-o",
            "1",  "-N",           src + "/examples/farmers.names",
            "-O", s.dir + "/back"};
    for (const std::string& l : lines(there.out)) args.push_back(l);
    run again = morforun(args);
    ASSERT_EQ(again.status, 0) << again.err;
    std::vector<std::string> back = lines(again.out);
    ASSERT_EQ(back.size(), maps.size());
    for (size_t k = 0; k < back.size(); k++) {
      mapptr m = readfile(back[k]);
      ASSERT_TRUE(m) << back[k];
      EXPECT_EQ(differ(maps[k].get(), m.get()), "") << form;
      /* The map file written again is the example's text. */
      EXPECT_EQ(slurp(back[k]), slurp(files[k])) << form;
    }
  }
}

/* The README's road in, with no -o: maps with fractions come back from
 * every word form as they went out. */
TEST(RoundTrip, TheImportRoadKeepsFractions) {
  std::mt19937 rng(20270102);
  scratch s;
  sample in = randommaps(&rng, s, "in", 6);
  for (const char* form : readforms()) {
    std::vector<std::string> args = {"-o", form, "-O", s.dir + "/" + form};
    args.insert(args.end(), in.files.begin(), in.files.end());
    run there = morforun(args);
    ASSERT_EQ(there.status, 0) << there.err;
    // Without -o the program picks the output form itself. The check on its messages below and the
    // comparison by differ together show that the pick keeps the decimals.
    args = {"-i", form, "-O", s.dir + "/back-" + form};
    for (const std::string& l : lines(there.out)) args.push_back(l);
    run again = morforun(args);
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err.find("cuts the fraction"), std::string::npos);
    std::vector<std::string> back = lines(again.out);
    ASSERT_EQ(back.size(), in.maps.size());
    for (size_t k = 0; k < back.size(); k++) {
      mapptr m = readfile(back[k]);
      ASSERT_TRUE(m) << back[k];
      EXPECT_EQ(differ(in.maps[k].get(), m.get()), "") << form;
    }
  }
}

// Without -O the first run puts all the maps on standard output as one edge list, so only the map
// column can tell them apart when the second run splits them into files again.
TEST(RoundTrip, ManyMapsInOneEdgeList) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 6; trial++) {
    scratch s;
    bool named = trial % 2;
    std::string namesfile = named ? randomnames(&rng, s) : "";
    // The six trials have 1, 4, 7, 10, 13 and 16 maps.
    sample in = randommaps(&rng, s, "in", 1 + trial * 3);
    std::vector<std::string> args = {"-o", "edges"};
    if (named) args.insert(args.end(), {"-N", namesfile});
    args.insert(args.end(), in.files.begin(), in.files.end());
    run there = morforun(args);
    ASSERT_EQ(there.status, 0) << there.err;
    // Here standard output is the data itself and not a list of files, so it is saved to serve as
    // the input of the next run.
    std::string survey = s.file("survey.csv", there.out);

    args = {"-i", "edges", "-o", "2", "-O", s.dir + "/maps"};
    if (named) args.insert(args.end(), {"-N", namesfile});
    args.push_back(survey);
    run again = morforun(args);
    ASSERT_EQ(again.status, 0) << again.err;
    std::vector<std::string> maps = lines(again.out);
    ASSERT_EQ(maps.size(), in.maps.size());
    for (size_t k = 0; k < maps.size(); k++) {
      mapptr m = readfile(maps[k]);
      ASSERT_TRUE(m) << maps[k];
      EXPECT_EQ(differ(in.maps[k].get(), m.get()), "") << "trial " << trial;
    }
  }
}

// The files of each form are read and written again in the same form, and the two texts must agree
// byte for byte. This is stricter than comparing maps: a change in quoting or row order would fail
// too.
TEST(RoundTrip, CsvWrittenBySuiteReadsBackIdentically) {
  std::mt19937 rng(99);
  scratch s;
  std::string namesfile = randomnames(&rng, s);
  sample in = randommaps(&rng, s, "in", 4);
  for (const char* form : readforms()) {
    // The forms can share the folder a, because each form's files carry its own extension.
    std::vector<std::string> args = {"-o",      form, "-N",
                                     namesfile, "-O", s.dir + "/a"};
    args.insert(args.end(), in.files.begin(), in.files.end());
    run first = morforun(args);
    ASSERT_EQ(first.status, 0) << first.err;
    std::vector<std::string> list = lines(first.out);
    args = {"-i", form, "-o", form, "-N", namesfile, "-O", s.dir + "/b"};
    args.insert(args.end(), list.begin(), list.end());
    run second = morforun(args);
    ASSERT_EQ(second.status, 0) << second.err;
    std::vector<std::string> again = lines(second.out);
    ASSERT_EQ(again.size(), list.size());
    for (size_t k = 0; k < list.size(); k++)
      EXPECT_EQ(slurp(again[k]), slurp(list[k])) << again[k];
  }
}

}  // namespace

namespace {

/* The README's road in, as a researcher runs it, from an edge list and
 * from csv files with decimal commas and from Mental Modeler files with
 * codes: mapgap | tabulo on the maps it writes gives the table of the maps
 * the decimals say, not of their whole parts. */
TEST(RoundTrip, TheReadmeRoadGivesTheDistancesOfTheDecimals) {
  if (std::system("command -v sh >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no shell";
  scratch s;
  s.file("study.names", "1\trainfall\n2\tcrop yield\n3\tfarm income\n");
  /* The truth: the maps in form 2, as the decimals give them. */
  s.file("f1.map", "Map id: f1\n3\n1 2 3\n0 0.75 0\n0 0 -0.5\n0 0 0\n");
  // The second map has an influence in both directions between concepts 1 and 2, so a road that
  // swapped rows and columns would give another table.
  s.file("f2.map", "Map id: f2\n3\n1 2 3\n0 0.62 0\n-0.25 0 1\n0 0 0\n");
  s.file("f3.map", "Map id: f3\n3\n1 2 3\n0 0 0.25\n0 0 0\n0 -0.62 0\n");
  s.file("truth.list", "f1.map f2.map f3.map\n");
  // Each map first lists its three concepts on rows without a target or weight, in the order of
  // the truth's node line. The cells are parted by semicolons, which leaves the comma free for
  // decimals: "0,75" is the 0.75 of f1.map.
  s.file("survey.csv",
         "map;from;to;weight\n"
         "f1;rainfall;;\nf1;crop yield;;\nf1;farm income;;\n"
         "f1;rainfall;crop yield;0,75\nf1;crop yield;farm income;-0,5\n"
         "f2;rainfall;;\nf2;crop yield;;\nf2;farm income;;\n"
         "f2;rainfall;crop yield;0,62\nf2;crop yield;rainfall;-0,25\n"
         "f2;crop yield;farm income;1\n"
         "f3;rainfall;;\nf3;crop yield;;\nf3;farm income;;\n"
         "f3;rainfall;farm income;0,25\nf3;farm income;crop yield;-0,62\n");
  mkdir((s.dir + "/csv").c_str(), 0777);
  const char* head = "\"\";rainfall;crop yield;farm income\n";
  // Rows may stop early: "farm income" alone stands for the truth's last row, 0 0 0.
  s.file("csv/f1.csv", std::string(head) +
                           "rainfall;;0,75;\ncrop yield;;;-0,5\nfarm income\n");
  s.file(
      "csv/f2.csv",
      std::string(head) + "rainfall;;0,62\ncrop yield;-0,25;;1\nfarm income\n");
  s.file("csv/f3.csv", std::string(head) +
                           "rainfall;;;0,25\ncrop yield\nfarm income;;-0,62\n");
  mkdir((s.dir + "/mmp").c_str(), 0777);
  // rels[c] holds the relationships going out from concept c. The ids count from 0, so id 1 is
  // crop yield, which is concept 2 in study.names.
  auto model = [](const std::vector<std::string>& rels) {
    const char* names[] = {"rainfall", "crop yield", "farm income"};
    std::string m = "<?xml version=\"1.0\"?>\n<mentalmodeler><concepts>\n";
    for (int c = 0; c < 3; c++)
      m += "<concept><id>" + std::to_string(c) + "</id><name><![CDATA[" +
           names[c] + "]]></name><relationships>" + rels[(size_t)c] +
           "</relationships></concept>\n";
    return m + "</concepts></mentalmodeler>\n";
  };
  auto rel = [](int to, const char* code) {
    return "<relationship><id>" + std::to_string(to) + "</id><influence>" +
           code + "</influence></relationship>";
  };
  s.file("mmp/f1.mmp", model({rel(1, "0.75"), rel(2, "-0.5"), ""}));
  // The codes must come out as the truth's numbers: here M+ as 0.62, L- as -0.25 and H+ as 1.
  s.file("mmp/f2.mmp", model({rel(1, "M+"), rel(0, "L-") + rel(2, "H+"), ""}));
  s.file("mmp/f3.mmp", model({rel(2, "L+"), "", rel(1, "M-")}));

  std::string bin = BINDIR;
  // Each command runs inside the scratch folder, as the lists hold relative file names, and finds
  // the programs under test first on the PATH.
  auto sh = [&](const std::string& cmd) {
    std::string full =
        "cd '" + s.dir + "' && PATH='" + bin + "':$PATH && " + cmd + " 2>>err";
    return std::system(full.c_str());
  };
  ASSERT_EQ(sh("mapgap -f truth.list | tabulo -n > truth.txt"), 0);
  std::string truth = slurp(s.dir + "/truth.txt");
  // Without this check two empty tables would compare equal and the roads would pass without
  // showing anything.
  ASSERT_NE(truth, "");
  struct {
    const char* form;
    const char* inputs;
  } roads[] = {{"edges", "survey.csv"},
               {"csv", "csv/f1.csv csv/f2.csv csv/f3.csv"},
               {"mmp", "mmp/f1.mmp mmp/f2.mmp mmp/f3.mmp"}};
  for (const auto& r : roads) {
    // The mmp road is left out where readforms gives fewer than three forms.
    if (std::string(r.form) == "mmp" && readforms().size() < 3) continue;
    std::string form = r.form;
    std::string cmd = "morfo -i " + form + " -N study.names -O maps-" + form +
                      " " + r.inputs + " > " + form + ".list && mapgap -f " +
                      form + ".list | tabulo -n > " + form + ".txt";
    ASSERT_EQ(sh(cmd), 0) << form << ": " << slurp(s.dir + "/err");
    EXPECT_EQ(slurp(s.dir + "/" + form + ".txt"), truth) << form;
  }
}

}  // namespace
