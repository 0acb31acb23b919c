// The interview without its dialogue: the state of one interview, its
// answers, its recovery file and its map file, with no terminal I/O.  The
// terminal interview and the browser interview both run on it.
#ifndef POLLIX_ENGINE_H
#define POLLIX_ENGINE_H

#include <cstdio>
#include <string>
#include <vector>

#include "maprec.h"
#include "rossify.h"

/* The cell value of a question not yet answered. */
const float unanswered = -99;

/* The fixed name of the recovery file. */
extern const char* const recname;

/* True when id can be written in a map file and read back: one word of 1
 * to 32 characters without white space. */
bool goodid(const std::string& id);

/*
 * Every file of an interview is in its folder, dir ("" is the current
 * one); nothing here prints, reads standard input, touches signals or
 * keeps state outside the record, so interviews in different folders may
 * run on different threads at once.  (The form-1 reader prints its own
 * messages on standard error when a recovery file is malformed.)
 */
struct interview {
  std::string dir;                 // the folder of its files
  mapptr map;                      // id, nodes and cells (unanswered: -99)
  std::vector<std::string> texts;  // texts[1..size]: the node texts
  std::vector<rosspair> ross;      // the pairs in Ross order, from index 0
  int next = 0;  // the first pair not yet answered: the resume index
};

/* A map of n nodes (1..300): 0 on the diagonal, unanswered elsewhere, no
 * id; null when there is no memory for the record. */
maprec* freshmap(int n);

/* The number of pairs of a map of n nodes. */
inline int paircount(int n) { return (n * n - n) / 2; }

/* iv's file called name: dir/name, or name when dir is "". */
std::string infolder(const interview& iv, const std::string& name);

/* Why a node number cannot be taken. */
enum nodecheck {
  node_ok,
  node_outofrange,  // outside 1..300 (entry 16)
  node_chosen,      // already among the chosen (entry 17)
};

/* Whether v can be the next node after chosen[0..count-1]. */
nodecheck checknode(const int* chosen, int count, int v);

/* True when id can name a folder or a file as it stands: a map id (one
 * word of 1 to 32 characters) of ASCII letters, digits, '.', '_' and '-'
 * that does not begin with '.'. */
bool folderid(const std::string& id);

struct concepts;

/*
 * The concepts of c that text names, in *found (ascending numbers): those
 * whose name is text, letter case and blanks aside (lib/text.h's
 * foldname); when none is, those whose name begins with text so.  One
 * number is a choice; none, or more than one, is not.  An empty text
 * names none.
 */
void matchconcept(const concepts& c, const std::string& text,
                  std::vector<int>* found);

enum startresult {
  start_ok,
  start_badid,  // not a map id (goodid)
  start_count,  // fewer than 2 nodes or more than rossmax
  start_node,   // *bad: the position (from 0) of the refused node
  start_texts,  // texts given, but not one per node
};

/*
 * A new interview in folder dir: map id, node numbers in the order they
 * are to be asked, and their texts (empty, or one per node).  Refuses what
 * the terminal dialogue refuses (checknode gives the reason of a
 * start_node); nothing is written yet.  On start_ok iv holds the
 * interview at pair 0.
 */
startresult startinterview(interview* iv, const std::string& dir,
                           const std::string& id, const std::vector<int>& nodes,
                           const std::vector<std::string>& texts, int* bad);

/* Makes iv's Ross order for its map, to be asked from pair next.  False
 * (after rossify's message) when the map has more nodes than rossmax. */
bool beginpairs(interview* iv, int next);

enum answerresult {
  answer_ok,
  answer_badpair,   // k is not a pair answered or the next one
  answer_badvalue,  // -99 is the unanswered mark, never an answer
};

/*
 * The answers to pair k (iv.ross[k] = (a, b)): ab the influence of a on
 * b, ba of b on a.  k is the next pair (which moves next on) or one
 * answered before (going back to change it: next stays).
 */
answerresult answerpair(interview* iv, int k, int ab, int ba);

/* The answers given to pair k (both unanswered past next). */
void pairanswers(const interview& iv, int k, int* ab, int* ba);

/* True once every pair is answered. */
bool finished(const interview& iv);

/* The text of a map in form 1, as wmap1 writes it. */
std::string maptext(maprec* map);

/* The recovery file's text for map at pair index k: the map in form 1,
 * then "PX-Recover-from-pair: k". */
std::string recoverytext(maprec* map, int k);

/*
 * Puts text into the file called name in dir through lib's replacefile
 * (of which this is the form with a folder and an error number): written
 * to a temporary file beside it (".NAME.PID-N.tmp"), flushed, synced and
 * renamed over name, and the folder synced, so the file holds the old text
 * or the new one, never a part.  False with *err (errno) when it failed;
 * the temporary file is removed then.
 */
bool replacefile(const std::string& dir, const char* name,
                 const std::string& text, int* err);

/* Saves iv at its next pair to dir/pollix.tmp, as the terminal's silent
 * save after each pair does.  False with *err (errno) when it failed. */
bool saverecovery(const interview& iv, int* err);

/* Writes iv's finished map to dir/name in form 1, byte for byte what the
 * terminal interview writes, synced.  False with *err when it failed. */
bool savemap(const interview& iv, const std::string& name, int* err);

/* Removes dir/pollix.tmp (a missing one is no failure) and syncs the
 * folder.  False with *err when it could not be removed. */
bool removerecovery(const interview& iv, int* err);

/*
 * Reads a recovery file's text: the map (through the form-1 reader, whose
 * refusal prints its messages and "in map file NAME" and throws as
 * leave() does, with the reader's status) and the resume line.  False
 * when the resume line is missing, names no pair, or one past the last
 * (entry 4's case); iv.map and iv.next are set either way, texts to
 * empty ones; the Ross order is not made (beginpairs).
 */
bool readrecovery(const std::string& text, const char* name, interview* iv);

enum loadresult {
  load_ok,
  load_none,     // dir holds no recovery file
  load_unread,   // it cannot be read (*err: errno), or is too large
  load_badmap,   // the map in it is malformed (the reader has said why)
  load_nopair,   // its resume line is missing or names no pair
  load_toomany,  // its map has more nodes than the Ross order takes
};

/* Loads dir/pollix.tmp into iv, ready to be asked from its resume pair
 * (texts empty: they are never saved).  err may be null. */
loadresult loadrecovery(interview* iv, const std::string& dir, int* err);

/* Reads the whole file at path (at most limit bytes) into *text.  False
 * with *err (errno; EFBIG when larger) when it cannot. */
bool readfile(const std::string& path, size_t limit, std::string* text,
              int* err);

/* Removes the temporary files of the recovery file in dir that processes
 * which no longer run left (a killed interview's): those of replacefile,
 * and those named "pollix.tmp.PID.N" of earlier versions (the pid checked
 * with kill(pid, 0)).  Gives how many it removed.  For a folder shared
 * with other files (the terminal's). */
int sweepinterview(const std::string& dir);

/* The same for every temporary file of replacefile in dir, whatever file
 * it was for (the map, a list): for a folder that holds one interview's
 * files only (a respondent's folder of the browser interview). */
int sweeptemps(const std::string& dir);

#endif
