// A study served in a browser: the folder of every respondent's interview,
// the tokens that let each respondent, and only that one, back in, and the
// list of finished maps.
#ifndef POLLIX_WEBSTUDY_H
#define POLLIX_WEBSTUDY_H

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "concepts.h"
#include "engine.h"
#include "pxlock.h"

/*
 * The layout of a study folder STUDY:
 *   STUDY/ID/pollix.tmp   the interview's recovery file (the terminal's form)
 *   STUDY/ID/ID.map       the finished map (form 1)
 *   STUDY/ID/web.key      the respondent's token and node texts (mode 0600)
 *   STUDY/maps.list       the finished maps, one path a line
 *   STUDY/invitations.txt the invitation links (with -k)
 */
extern const char* const keyname;
extern const char* const listname;
extern const char* const invitename;

/* The length of a token in hex digits: 128 random bits. */
const size_t tokenhex = 32;

/* A new token of 128 bits from the system's random source, in hex; empty
 * when the source cannot be read. */
std::string newtoken();

/* a == b, in a time that depends only on their lengths. */
bool sametoken(const std::string& a, const std::string& b);

/* One respondent's interview, as the server holds it. */
struct respondent {
  std::mutex lock;  // held while a request works on it
  std::string id;
  std::string token;
  bool started = false;  // the interview exists (its recovery file or map)
  std::atomic<bool> done{false};  // the map is written (read by the list)
  interview iv;
  folderlock flock;  // the terminal's lock of its folder, while open
};

struct study {
  std::string dir;   // the study folder
  std::string base;  // the study link, e.g. http://127.0.0.1:8080
  const concepts* names = nullptr;  // -N: the concepts offered by name
  std::vector<int> offered;         // their numbers, in the file's order
  bool invited = false;             // only invitation links start an interview
  folderlock flock;                 // the study folder's, while it is served
  std::mutex lock;                  // the table below
  std::mutex listlock;              // the turns of maps.list's writes
  std::map<std::string, std::shared_ptr<respondent>> people;
};

/* Opens (and creates) the study folder dir, served at base, offering the
 * concepts of names (or null: nodes by number).  An unfinished interview
 * without a token (one the terminal left) gets one: its id goes into
 * *fresh, for its link to be made known.  Gives st_ok, or a failure status
 * with its message in *why. */
int openstudy(study* s, const std::string& dir, const std::string& base,
              const concepts* names, std::vector<std::string>* fresh,
              std::string* why);

/* Writes k new invitation links (each a new respondent folder with its
 * token, not started) and appends them to STUDY/invitations.txt.  False
 * with *why when that failed. */
bool invite(study* s, int k, std::string* why);

/* The link that lets respondent r back in. */
std::string resumelink(const study& s, const respondent& r);

/* The respondent of id, loaded from its folder when the server has not
 * seen it yet; null when id is not a folder id or has no folder.  The
 * result is not locked. */
std::shared_ptr<respondent> findperson(study* s, const std::string& id);

enum claimresult {
  claim_ok,
  claim_taken,   // the id has a folder already
  claim_failed,  // the folder or its key could not be written (*why)
};

/* A new respondent of id with a new token: its folder and key written;
 * for an invitation, r is the invited respondent (already with a
 * folder). */
claimresult claim(study* s, const std::string& id,
                  std::shared_ptr<respondent>* r, std::string* why);

/* Starts r's interview on the nodes and texts given (already checked):
 * the recovery file written at pair 0, the texts in the key.  False with
 * *why on a failure to write. */
bool begin(study* s, respondent* r, const std::vector<int>& nodes,
           const std::vector<std::string>& texts, std::string* why);

/* Makes r ready to be asked: its interview loaded from its folder when it
 * is not in memory, its folder locked.  False with *why when it cannot be
 * (the folder locked by a terminal interview, a malformed file). */
bool ready(study* s, respondent* r, std::string* why);

/* Records the answers to pair k of r and saves, then, after the last
 * pair, writes the map and lists it.  False with *why when the answers
 * could not be saved (they are not taken then). */
bool record(study* s, respondent* r, int k, int ab, int ba, std::string* why);

#endif
