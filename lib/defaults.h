// Every default of the suite in one place: the values the settings start
// from, the fall-backs of the options and the values the usage texts show.
#ifndef LIB_DEFAULTS_H
#define LIB_DEFAULTS_H

#include <cstddef>

/* The shared settings (-d, -n, -m, -c, -t). */
const int def_debug = 0;
const int def_maxc = 300;     // largest node number and node count of a map
const int def_maxf = 200;     // most maps a list file may name
const int def_maxcache = 40;  // slots of the map cache
const int def_form = 1;       // map form of the readers and writers

/* The longest map id: the reader refuses a longer one, and the interview
 * asks again for it, so that every map it writes can be read back. */
const size_t idmax = 32;

/* The longest word of a list file that can name a file (the system's
 * longest path), and how much of a longer word its message shows. */
const size_t namelong = 4096;
const size_t nameshow = 60;

/* The distance ratio's parameters (-A, -B, -G, -D, -E). */
const int def_alpha = 1;
const int def_beta = 3;
const int def_gamma = 1;
const int def_delta = 0;
const int def_epsilon = 2;

/* mapgap's threaded pairs with -v: a pair's diagnostics are some forty
 * times its DR line, so the blocks are this many times fewer rows and
 * columns, and the printing of the first starts soon. */
const long mg_textrowdiv = 4;
const long mg_textcoldiv = 2;

/* The average map: its id (-n), the cut-off percentage (-p), and the slots
 * of its map cache. */
const char* const def_avrid = "Average-map";
const int def_percent = 50;
const int avr_cacheslots = 50;

/* The most names the translate command takes, from a list or the command
 * line. */
const int morfo_listmax = 200;
/* The form the translate command writes maps read in a word form (csv,
 * edges, mmp) in when no -o is given: form 2 keeps their fractions. */
const int def_wordout = 2;
/* The factor the translate command multiplies every influence read by
 * (-s): 1 leaves them as they are. */
const double def_scale = 1;

/* The largest node number and node count of an interview: the largest map
 * the readers take with their default limit. */
const int pxmax = def_maxc;

/* The largest recovery file or concept file the interview reads: many
 * times what its largest map (300 nodes of 11-character answers) or 300
 * names of pxlinemax bytes take, and a bound on what an endless stream
 * given to -r or -N can cost. */
const size_t pxfilemax = 16 * 1024 * 1024;

/* The longest line the interview takes from the respondent: a longer one
 * is refused as a bad answer, and only this much of it is kept. */
const size_t pxlinemax = 4096;

/* The clustering: its linkage (-m), and the picture's limits: the most
 * cells a side before a cell stands for a block of maps, and the most maps
 * whose ids are all drawn. */
const char* const def_linkage = "average";
const int clu_maxcells = 300;
const int clu_allids = 200;
/* The picture's size: the heatmap's side past clu_allids maps, the
 * smallest id, the narrowest picture at its own size (in pixels), and the
 * most clusters the legend lists one by one. */
const double clu_bigheat = 2000;
const double clu_minfont = 8;
const double clu_minwidth = 1200;
const int clu_maxlisted = 24;

/* The scenario runs: the scale's largest influence (-W), the starting
 * activation (-a), the steepness (-l), the stop test's tolerance (-e), the
 * step limit (-x) and its largest value, and how many recent states are
 * kept in full and how far apart the states to replay from lie. */
const double def_simW = 3;
const double def_simstart = 1;
const double def_simlambda = 1;
const double def_simeps = 1e-5;
const long def_simsteps = 100;
const long sim_moststeps = 1000000;
const long sim_ring = 4096;
const long sim_spacing = 1024;

/* The group tests: permutations (-p) and their most, the seed (-S), the
 * axes printed (-a), the most groupings or orders -p all enumerates, the
 * most threads (-j), the random stream of the Mantel orders, and the most maps whose ids the
 * picture draws. */
const long def_grpperms = 999;
const long long grp_mostperms = 100000000;
const unsigned long long def_grpseed = 1;
const long long grp_mostthreads = 1024;
const int def_grpaxes = 2;
const double grp_mostall = 1000000;
const unsigned long long grp_mantelstream = 1000000;
const int grp_allids = 60;
/* The most distinct values of a Mantel column read through a table of
 * value codes. */
const int grp_mantelcodes = 256;
/* The links table (-f): the fewest maps of each group that hold a pair
 * (-n), and the first random stream of its tests. */
const int def_grplinkmaps = 3;
const unsigned long long grp_linkstream = 2000000;
/* Eigenvalues below this share of the largest are rounding noise. */
const double grp_eignoise = 1e-10;
/* The most distinct values whose ranks come from a table of the values;
 * a table of more is ranked through a sorted copy. */
const size_t grp_rankvalues = (size_t)1 << 18;

/* The interview in a browser (pollix -w): the threads serving requests,
 * the connections that may wait for one, the largest request body, the
 * seconds a whole request may take to arrive, a reply to be taken and a
 * kept connection to begin its next request, the requests a connection
 * may carry, and the longest node text. */
const unsigned webthreads = 64;
const int weblisten = 512;  // connections the kernel queues before accept
const int webqueuemax = 256;
const size_t webbodymax = 64 * 1024;
const int webrequesttime = 10;
const int webwritetime = 5;
const int webidletime = 5;
const int webstopcheck = 100;  // ms between a kept connection's looks at a stop
const int webkeepmax = 100;
const size_t webtextmax = 200;

/* The scale of the influences: its largest influence where a tool is not
 * told another (the warnings of valix -s and blendo), and valix -s's
 * divisor of the cells (-W; 1 leaves them as they are). */
const double def_scalemost = 3;
const double def_valixW = 1;

#endif
