// The interview engine: starting, answering, going back, its files.
#include "engine.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "concepts.h"
#include "frame.h"
#include "testutil.h"

namespace {

struct Engine : testing::Test {
  std::unique_ptr<incwd> cwd;  // the test runs in a fresh directory
  void SetUp() override {
    cwd.reset(new incwd("engine"));
    ASSERT_EQ(mkdir("study", 0755), 0);
  }
  void TearDown() override { cwd.reset(); }
  static std::string listing(const char* dir) {
    std::string cmd = std::string("ls -A ") + dir + " | tr '\\n' ' '";
    std::string s;
    FILE* p = popen(cmd.c_str(), "r");
    int c;
    while ((c = std::getc(p)) != EOF) s += (char)c;
    pclose(p);
    return s;
  }
  static void put(const std::string& name, const std::string& text) {
    FILE* fp = std::fopen(name.c_str(), "w");
    ASSERT_NE(fp, nullptr);
    std::fputs(text.c_str(), fp);
    std::fclose(fp);
  }
};

/* Nodes 7, 3 and 12 (the order the terminal's dialogue takes them in),
 * asked in Ross order; the answers land where the terminal puts them. */
TEST_F(Engine, AWholeInterviewWritesTheTerminalsMap) {
  interview iv;
  int bad;
  ASSERT_EQ(
      startinterview(&iv, "study", "d", {7, 3, 12}, {"rain", "", "crop"}, &bad),
      start_ok);
  EXPECT_EQ(iv.texts, (std::vector<std::string>{"", "rain", "", "crop"}));
  ASSERT_EQ(iv.ross.size(), 3u);
  /* 7 on 3 first, then 12 on 7, then 3 on 12. */
  EXPECT_EQ(iv.map->nodes[iv.ross[0].first], 7);
  EXPECT_EQ(iv.map->nodes[iv.ross[0].second], 3);
  EXPECT_EQ(iv.map->nodes[iv.ross[1].first], 12);
  EXPECT_EQ(iv.map->nodes[iv.ross[2].first], 3);
  const int answers[3][2] = {{1, -1}, {2, -2}, {3, -3}};
  for (int k = 0; k < 3; k++) {
    EXPECT_FALSE(finished(iv));
    ASSERT_EQ(answerpair(&iv, k, answers[k][0], answers[k][1]), answer_ok);
    EXPECT_EQ(iv.next, k + 1);
    int err = 0;
    ASSERT_TRUE(saverecovery(iv, &err)) << std::strerror(err);
  }
  EXPECT_TRUE(finished(iv));
  int err = 0;
  ASSERT_TRUE(savemap(iv, "d.map", &err));
  const char* map = "Map id: d\n3\n 7  3 12\n\n 0  1 -2\n-1  0  3\n 2 -3  0\n";
  EXPECT_EQ(filetext("study/d.map"), map);
  EXPECT_EQ(filetext("study/pollix.tmp"),
            std::string(map) + "PX-Recover-from-pair: 3\n");
  ASSERT_TRUE(removerecovery(iv, &err));
  EXPECT_EQ(listing("study"), "d.map ");
  /* Removing what is not there is no failure. */
  EXPECT_TRUE(removerecovery(iv, &err));
}

TEST_F(Engine, StartRefusesWhatTheDialogueRefuses) {
  struct row {
    const char* what;
    std::string id;
    std::vector<int> nodes;
    std::vector<std::string> texts;
    startresult want;
    int bad;
  } rows[] = {
      {"empty id", "", {1, 2}, {}, start_badid, -1},
      {"id with a blank", "a b", {1, 2}, {}, start_badid, -1},
      {"id of 33", std::string(33, 'a'), {1, 2}, {}, start_badid, -1},
      {"one node", "a", {1}, {}, start_count, -1},
      {"182 nodes", "a", std::vector<int>(182, 1), {}, start_count, -1},
      {"node 0", "a", {4, 0, 5}, {}, start_node, 1},
      {"node 301", "a", {301, 2}, {}, start_node, 0},
      {"a node twice", "a", {4, 5, 4}, {}, start_node, 2},
      {"texts not one a node", "a", {1, 2}, {"x"}, start_texts, -1},
  };
  for (const row& r : rows) {
    interview iv;
    int bad = 99;
    EXPECT_EQ(startinterview(&iv, "study", r.id, r.nodes, r.texts, &bad),
              r.want)
        << r.what;
    EXPECT_EQ(bad, r.bad) << r.what;
    EXPECT_FALSE(iv.map) << r.what;
  }
  std::vector<int> most;
  for (int i = 1; i <= rossmax; i++) most.push_back(300 - i);
  interview iv;
  int bad;
  EXPECT_EQ(startinterview(&iv, "", "big", most, {}, &bad), start_ok);
  EXPECT_EQ(iv.ross.size(), (size_t)paircount(rossmax));
}

TEST(Matchconcept, WholeNamesFirstThenUniqueBeginnings) {
  concepts c;
  c.names = {"", "Rain", "", "rain  days", "Crop yield", "Crop", "Soil"};
  struct row {
    const char* text;
    std::vector<int> want;
  } rows[] = {
      {"rain", {1}},       // the whole name, before "rain days"
      {"  RAIN\t", {1}},   // case and blanks around
      {"rain days", {3}},  // a run of blanks inside
      {"Rain\tDays", {3}}, {"ra", {1, 3}},  // a beginning two names share
      {"crop", {5}},       {"crop y", {4}},  {"so", {6}},
      {"s", {6}},          {"wind", {}},     {"", {}},
      {"   ", {}},         {"rainfall", {}},  // longer than every name
  };
  for (const row& r : rows) {
    std::vector<int> found;
    matchconcept(c, r.text, &found);
    EXPECT_EQ(found, r.want) << r.text;
  }
  /* Two names that differ only in case and blanks are both named. */
  c.names.push_back("SOIL");
  std::vector<int> found;
  matchconcept(c, "soil", &found);
  EXPECT_EQ(found, (std::vector<int>{6, 7}));
}

TEST(Checknode, RangeThenRepeats) {
  const int chosen[] = {5, 300, 1};
  EXPECT_EQ(checknode(chosen, 3, 2), node_ok);
  EXPECT_EQ(checknode(chosen, 3, 300), node_chosen);
  EXPECT_EQ(checknode(chosen, 2, 1), node_ok);  // only the first count
  for (int v : {0, -4, 301})
    EXPECT_EQ(checknode(chosen, 3, v), node_outofrange);
}

TEST(Folderid, OnlyNamesThatStayInTheirFolder) {
  for (const char* ok : {"farmer1", "a.b", "A_b-3", "x."})
    EXPECT_TRUE(folderid(ok)) << ok;
  for (const char* no : {"", ".", "..", ".hidden", "a/b", "../x", "a b",
                         "caf\xc3\xa9", "a\\b", "a:b"})
    EXPECT_FALSE(folderid(no)) << no;
  EXPECT_TRUE(folderid(std::string(32, 'a')));
  EXPECT_FALSE(folderid(std::string(33, 'a')));
}

/* Going back changes an earlier pair and leaves the resume index; a pair
 * past the next, and the unanswered mark, are refused and change nothing. */
TEST_F(Engine, GoingBackChangesAnAnswerOnly) {
  interview iv;
  int bad;
  ASSERT_EQ(startinterview(&iv, "", "g", {1, 2, 3, 4}, {}, &bad), start_ok);
  ASSERT_EQ(answerpair(&iv, 0, 1, 2), answer_ok);
  ASSERT_EQ(answerpair(&iv, 1, 3, -3), answer_ok);
  EXPECT_EQ(answerpair(&iv, 3, 1, 1), answer_badpair);
  EXPECT_EQ(answerpair(&iv, -1, 1, 1), answer_badpair);
  EXPECT_EQ(answerpair(&iv, 2, -99, 1), answer_badvalue);
  EXPECT_EQ(answerpair(&iv, 0, 1, -99), answer_badvalue);
  EXPECT_EQ(iv.next, 2);
  ASSERT_EQ(answerpair(&iv, 0, -2, 0), answer_ok);
  EXPECT_EQ(iv.next, 2);
  int ab, ba;
  pairanswers(iv, 0, &ab, &ba);
  EXPECT_EQ(ab, -2);
  EXPECT_EQ(ba, 0);
  pairanswers(iv, 1, &ab, &ba);
  EXPECT_EQ(ab, 3);
  EXPECT_EQ(ba, -3);
  pairanswers(iv, 2, &ab, &ba);
  EXPECT_EQ(ab, -99);
  EXPECT_EQ(ba, -99);
  /* Past the last pair nothing is taken. */
  for (int k = 2; k < 6; k++) ASSERT_EQ(answerpair(&iv, k, 0, 0), answer_ok);
  EXPECT_EQ(answerpair(&iv, 6, 0, 0), answer_badpair);
  EXPECT_TRUE(finished(iv));
}

/* What one run saves, another loads: the same map and pair, ready to ask
 * the same next pair, with texts to be filled in again. */
TEST_F(Engine, TheRecoveryFileLoadsBack) {
  interview iv;
  int bad, err = 0;
  ASSERT_EQ(startinterview(&iv, "study", "r", {9, 4, 6, 2, 5}, {}, &bad),
            start_ok);
  for (int k = 0; k < 4; k++) ASSERT_EQ(answerpair(&iv, k, k, -k), answer_ok);
  ASSERT_TRUE(saverecovery(iv, &err));
  interview back;
  ASSERT_EQ(loadrecovery(&back, "study", &err), load_ok);
  EXPECT_EQ(back.dir, "study");
  EXPECT_EQ(back.next, 4);
  EXPECT_STREQ(back.map->id, "r");
  EXPECT_EQ(back.texts, std::vector<std::string>(6));
  EXPECT_EQ(maptext(back.map.get()), maptext(iv.map.get()));
  ASSERT_EQ(back.ross.size(), iv.ross.size());
  for (size_t k = 0; k < iv.ross.size(); k++) {
    EXPECT_EQ(back.ross[k].first, iv.ross[k].first);
    EXPECT_EQ(back.ross[k].second, iv.ross[k].second);
  }
  EXPECT_EQ(listing("study"), "pollix.tmp ");
}

TEST_F(Engine, LoadSaysWhyARecoveryFileIsRefused) {
  const std::string cells3 = "\n\n 0 -99 -99\n-99  0 -99\n-99 -99  0\n";
  std::string big = "Map id: big\n182\n";
  for (int i = 1; i <= 182; i++) big += std::to_string(i) + " ";
  for (int i = 0; i < 182 * 182; i++) big += "0 ";
  big += "\nPX-Recover-from-pair: 0\n";
  struct row {
    const char* what;
    const char* text;  // null: no file; "DIR": a folder in its place
    loadresult want;
  } rows[] = {
      {"no file", nullptr, load_none},
      {"a folder", "DIR", load_unread},
      {"not a map", "hello\n", load_badmap},
      {"no resume line", "Map id: a\n3\n 1 2 3", load_nopair},
      {"past the last pair", "Map id: a\n3\n 1 2 3", load_nopair},
      {"more nodes than the Ross order takes", big.c_str(), load_toomany},
  };
  std::string texts[] = {
      "", "", "", cells3, cells3 + "PX-Recover-from-pair: 4\n", ""};
  int i = 0;
  for (const row& r : rows) {
    ASSERT_EQ(std::system("rm -rf study/pollix.tmp"), 0);
    if (r.text && std::string(r.text) == "DIR")
      ASSERT_EQ(mkdir("study/pollix.tmp", 0755), 0);
    else if (r.text)
      put("study/pollix.tmp", r.text + texts[i]);
    interview iv;
    int err = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(loadrecovery(&iv, "study", &err), r.want) << r.what;
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(iv.map) << r.what;
    if (r.want == load_badmap) {
      EXPECT_EQ(said,
                "Error reading map ID.  Exiting.\n"
                "in map file study/pollix.tmp\n")
          << r.what;
    }
    i++;
  }
}

/* A killed run's temporaries go, in both forms; a running process's stay,
 * as does every other name. */
TEST_F(Engine, SweepRemovesADeadProcesssTemporaries) {
  pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  std::string dead = std::to_string(child), live = std::to_string(getpid());
  const std::string gone[] = {"study/pollix.tmp." + dead + ".0",
                              "study/.pollix.tmp." + dead + "-1.tmp"};
  const std::string kept[] = {"study/pollix.tmp." + live + ".3",
                              "study/.pollix.tmp." + live + "-0.tmp",
                              "study/pollix.tmp",
                              "study/pollix.tmp.x.0",
                              "study/pollix.tmp.12",
                              "study/pollix.tmp.1.",
                              "study/a.map"};
  for (const std::string& f : gone) put(f, "x");
  for (const std::string& f : kept) put(f, "x");
  /* Another file's temporary of a dead process: only the sweep of the
   * whole folder takes it. */
  std::string other = "study/.d.map." + dead + "-0.tmp";
  put(other, "x");
  EXPECT_EQ(sweepinterview("study"), 2);
  struct stat st;
  for (const std::string& f : gone) EXPECT_NE(stat(f.c_str(), &st), 0) << f;
  for (const std::string& f : kept) EXPECT_EQ(stat(f.c_str(), &st), 0) << f;
  EXPECT_EQ(stat(other.c_str(), &st), 0);
  EXPECT_EQ(sweeptemps(std::string("study")), 1);
  EXPECT_NE(stat(other.c_str(), &st), 0);
  for (const std::string& f : kept) EXPECT_EQ(stat(f.c_str(), &st), 0) << f;
}

/* A failed write keeps the file as it was and leaves no temporary file. */
TEST_F(Engine, AFailedReplaceKeepsTheOldFile) {
  put("study/pollix.tmp", "old\n");
  ASSERT_EQ(mkdir("study/d.map", 0755), 0);  // cannot be renamed over
  interview iv;
  int bad, err = 0;
  ASSERT_EQ(startinterview(&iv, "study", "d", {1, 2}, {}, &bad), start_ok);
  EXPECT_FALSE(savemap(iv, "d.map", &err));
  EXPECT_EQ(err, EISDIR);
  EXPECT_FALSE(replacefile("nosuch", "x", "text", &err));
  EXPECT_EQ(err, ENOENT);
  EXPECT_EQ(filetext("study/pollix.tmp"), "old\n");
  EXPECT_EQ(listing("study"), "d.map pollix.tmp ");
}

/* Interviews in separate folders on separate threads: each folder ends up
 * with its own map, whole, with the mode the umask gives a new file, and
 * the umask is as it was (a writer that reads it by setting it could
 * leave it at 0 for the whole process). */
TEST_F(Engine, InterviewsOnThreadsKeepToTheirFolders) {
  const int nthreads = 8, nodes = 10;
  mode_t before = umask(027);
  std::vector<std::thread> threads;
  std::vector<int> fails(nthreads, 0);
  for (int t = 0; t < nthreads; t++) {
    std::string dir = "study/r" + std::to_string(t);
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    threads.emplace_back([t, dir, &fails] {
      std::vector<int> ns;
      for (int i = 1; i <= nodes; i++) ns.push_back(i + t);
      interview iv;
      int bad, err;
      if (startinterview(&iv, dir, "r" + std::to_string(t), ns, {}, &bad) !=
          start_ok) {
        fails[t]++;
        return;
      }
      for (int k = 0; k < paircount(nodes); k++) {
        if (answerpair(&iv, k, t % 4, -(k % 4)) != answer_ok) fails[t]++;
        if (!saverecovery(iv, &err)) fails[t]++;
      }
      if (!savemap(iv, "r.map", &err) || !removerecovery(iv, &err)) fails[t]++;
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(umask(before), 027u);
  for (int t = 0; t < nthreads; t++) {
    EXPECT_EQ(fails[t], 0) << t;
    std::string dir = "study/r" + std::to_string(t);
    EXPECT_EQ(listing(dir.c_str()), "r.map ");
    struct stat st;
    ASSERT_EQ(stat((dir + "/r.map").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << dir;
    int status;
    std::string err;
    mapptr map(readtext(filetext((dir + "/r.map").c_str()), &status, &err));
    ASSERT_TRUE(map) << err;
    EXPECT_EQ(map->nodes[1], 1 + t);
    for (int i = 1; i <= nodes; i++)
      for (int j = 1; j <= nodes; j++)
        if (i != j) {
          EXPECT_NE(map->cell[i][j], -99.0f);
        }
  }
}

}  // namespace
