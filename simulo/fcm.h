// The fuzzy-cognitive-map iteration: update rules, squashing functions,
// clamps and the stop tests (fixed point, limit cycle, step limit).
#ifndef SIMULO_FCM_H
#define SIMULO_FCM_H

#include <cstdio>
#include <functional>
#include <vector>

#include "defaults.h"

enum rule { r_kosko, r_mkosko, r_rescaled };
enum squash { q_sigmoid, q_tanh, q_bivalent, q_trivalent };
enum verdict { v_fixed, v_cycle, v_limit };

/* The settings of a run, starting from the command's defaults. */
struct fcmparams {
  rule r = r_mkosko;
  squash q = q_sigmoid;
  double lambda = def_simlambda;  // steepness of sigmoid and tanh
  double eps =
      def_simeps;  // two states are the same when every |difference| < eps
  long maxsteps = def_simsteps;  // the step limit
  double start = def_simstart;   // every activation at step 0
  /* How the earlier states are kept (see fcm.cc): the most recent states
   * held in full, and the spacing of the states kept to replay from. */
  long ring = sim_ring;
  long spacing = sim_spacing;
};

/* A map as the iteration uses it: n concepts, wt[i * n + j] = w_ij, the
 * influence of concept i on concept j (the map's rows as they are: a step
 * adds row i, times A_i, onto every sum at once, see fcmstep). */
struct fcm {
  int n = 0;
  std::vector<double> wt;
};

/* One concept (0-based position) held at a value in every state. */
struct clamp {
  int pos;
  double value;
};

struct fcmresult {
  verdict v = v_limit;
  long steps = 0;   // t, the step at which the run stopped
  long period = 0;  // t - t' for a limit cycle
  /* The state at a fixed point or at the step limit; the mean of
   * A(t'), ..., A(t-1) for a limit cycle. */
  std::vector<double> values;
  bool overflow = false;  // a step gave an activation that is not a number
};

/* f(x) of the squashing function q with steepness lambda. */
double squashval(squash q, double lambda, double x);

/* One synchronous step without clamps: next[j] from the state a.  False
 * when some argument of the squashing function is not a number. */
bool fcmstep(const fcm& m, const fcmparams& p, const double* a, double* next);

/* Called with every state of a run, step 0 first, the clamps held. */
typedef std::function<void(long step, const double* a)> stepfn;

/*
 * Runs the iteration from the start state to a verdict.  trace (null: no
 * trace) receives every state, each as label, TAB, the step, then TAB and
 * "%.6f" for each activation; each (when set) is called with every state.
 * A step whose activations are not all numbers (an overflow of huge start
 * or clamp values) stops the run with overflow set.
 */
fcmresult fcmrun(const fcm& m, const fcmparams& p,
                 const std::vector<clamp>& clamps, FILE* trace,
                 const char* label, const stepfn& each = stepfn());

#endif
