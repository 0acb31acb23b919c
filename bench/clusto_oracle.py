#!/usr/bin/python3
"""clusto beside R's hclust and SciPy's linkage on many small tables.

Writes random tables of distance lines (four decimals without ties to
speak of, multiples of 1/8 and of 1/4 where ties are everywhere, and camps
as mapgap output shows them), runs clusto on each for every linkage, and
compares the merge heights (as "%.4f" prints them) and the clusters at
k = 2, 3, 5 and 10 with R's hclust/cutree and SciPy's linkage/cut_tree.
Needs Rscript and SciPy; not part of the tests.

    bench/clusto_oracle.py path/to/clusto [tables [seed]]
"""
import os
import random
import subprocess
import sys
import tempfile

import numpy as np
from scipy.cluster.hierarchy import cut_tree, linkage

KS = (2, 3, 5, 10)
METHODS = ("average", "complete", "single")


def table(r, kind, m):
    if kind == "decimals":
        return [r.randint(0, 10000) / 10000 for _ in range(m * (m - 1) // 2)]
    if kind == "eighths":
        return [r.randint(0, 8) / 8 for _ in range(m * (m - 1) // 2)]
    if kind == "quarters":
        return [r.randint(0, 4) / 4 for _ in range(m * (m - 1) // 2)]
    camp = [r.randrange(4) for _ in range(m)]
    return [round(r.uniform(0.05, 0.3) if camp[i] == camp[j] else
                  r.uniform(0.35, 0.8), 4)
            for i in range(m) for j in range(i + 1, m)]


def drlines(m, d):
    out, at = [], 0
    for i in range(m):
        for j in range(i + 1, m):
            out.append("DR(m%d, m%d) = %.4f\n" % (i + 1, j + 1, d[at]))
            at += 1
    return "".join(out)


def firsts(m, merge_rows):
    """(smaller, larger) first member of the two clusters of each merge, for
    a merge list of (left, right) in SciPy's numbering (n + step)."""
    low = list(range(m))
    res = []
    for left, right in merge_rows:
        a, b = low[int(left)], low[int(right)]
        res.append((min(a, b), max(a, b)))
        low.append(min(a, b))
    return res


RCODE = r'''
args <- commandArgs(TRUE)
files <- readLines(args[1]); method <- args[2]
ks <- as.integer(strsplit(args[3], ",")[[1]])
out <- file(args[4], "w")
for (f in files) {
  v <- scan(f, quiet = TRUE)
  m <- (1 + sqrt(1 + 8 * length(v))) / 2
  d <- matrix(0, m, m); d[lower.tri(d)] <- v; d <- d + t(d)
  h <- hclust(as.dist(d), method)
  low <- function(x) if (x < 0) -x - 1 else lows[x]
  lows <- integer(0); pairs <- character(0)
  for (s in seq_len(m - 1)) {
    a <- low(h$merge[s, 1]); b <- low(h$merge[s, 2])
    lows[s] <- min(a, b)
    pairs[s] <- sprintf("%d %d %.4f", min(a, b), max(a, b), h$height[s])
  }
  writeLines(paste(f, "merges", paste(pairs, collapse = ";")), out)
  for (k in ks[ks <= m])
    writeLines(paste(f, "k", k, paste(cutree(h, k), collapse = " ")), out)
}
close(out)
'''


def main():
    clusto = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    r = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 1)
    kinds = ("decimals", "eighths", "quarters", "camps")
    work = tempfile.mkdtemp(prefix="clusto-oracle-")
    tables = []
    for n in range(count):
        kind = kinds[n % len(kinds)]
        m = r.randint(3, 150)
        d = table(r, kind, m)
        base = os.path.join(work, "t%d" % n)
        with open(base + ".dr", "w") as f:
            f.write(drlines(m, d))
        with open(base + ".v", "w") as f:
            f.write("\n".join("%.4f" % x for x in d) + "\n")
        tables.append((base, kind, m))
    with open(os.path.join(work, "list"), "w") as f:
        f.write("\n".join(b + ".v" for b, _, _ in tables) + "\n")
    rscript = os.path.join(work, "oracle.R")
    with open(rscript, "w") as f:
        f.write(RCODE)
    for method in METHODS:
        rout = os.path.join(work, "r-" + method)
        subprocess.run(["Rscript", rscript, os.path.join(work, "list"),
                        method, ",".join(map(str, KS)), rout], check=True)
        want = {}
        with open(rout) as f:
            for line in f:
                parts = line.split(" ", 2)
                want[(parts[0], parts[1], parts[2].split(" ", 1)[0]
                      if parts[1] == "k" else "")] = line.rstrip("\n")
        stats = {}
        for base, kind, m in tables:
            st = stats.setdefault(kind, [0, 0, 0, 0, 0, 0, 0, 0])
            st[0] += 1
            with open(base + ".dr") as f:
                lines = f.read()
            got = subprocess.run([clusto, "-m", method], input=lines,
                                 capture_output=True, text=True).stdout
            ours = []
            for row in got.splitlines():
                _, a, b, h, _ = row.split("\t")
                ours.append("%d %d %s" % (int(a[1:]) - 1, int(b[1:]) - 1, h))
            rm = want[(base + ".v", "merges", "")].split(" ", 2)[2].split(";")
            hs = [x.split()[2] for x in ours]
            st[1] += hs == [x.split()[2] for x in rm]
            st[2] += ours == rm
            # SciPy
            v = np.loadtxt(base + ".v")
            z = linkage(np.atleast_1d(v), method)
            zs = ["%d %d %.4f" % (a, b, h) for (a, b), h in
                  zip(firsts(m, z[:, :2]), z[:, 2])]
            st[4] += hs == [x.split()[2] for x in zs]
            st[5] += ours == zs
            allr = alls = True
            for k in KS:
                if k > m:
                    continue
                mine = subprocess.run([clusto, "-m", method, "-k", str(k)],
                                      input=lines, capture_output=True,
                                      text=True).stdout
                lab = [int(x.split("\t")[1]) for x in mine.splitlines()]
                rk = [int(x) for x in
                      want[(base + ".v", "k", str(k))].split(" ")[3:]]
                allr &= lab == rk
                ct = cut_tree(z, n_clusters=k).ravel()
                # SciPy numbers clusters its own way: compare as partitions.
                alls &= same_partition(lab, ct)
            st[3] += allr
            st[6] += alls
        print("== %s linkage" % method)
        for kind, st in stats.items():
            print("  %-9s %4d tables: R heights %4d, R merges %4d, R partitions "
                  "%4d; SciPy heights %4d, merges %4d, partitions %4d"
                  % (kind, st[0], st[1], st[2], st[3], st[4], st[5], st[6]))
    print("tables kept in", work)


def same_partition(a, b):
    pairs = {}
    back = {}
    for x, y in zip(a, b):
        if pairs.setdefault(x, y) != y or back.setdefault(y, x) != x:
            return False
    return True


if __name__ == "__main__":
    main()
