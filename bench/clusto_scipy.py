#!/usr/bin/python3
"""What a researcher would run instead of clusto: SciPy on the same lines.

    bench/clusto_scipy.py whole METHOD K < lines   read + linkage + fcluster
    bench/clusto_scipy.py chunked METHOD K M < lines   the same, the lines of
                                                    M maps read in chunks
    bench/clusto_scipy.py alone METHOD M            linkage alone, medians of 3,
                                                    on a random table of M maps
"""
import sys
import time

import numpy as np
import pandas as pd
from scipy.cluster.hierarchy import fcluster, linkage


def main():
    what, method = sys.argv[1], sys.argv[2]
    if what in ("whole", "chunked"):
        k = int(sys.argv[3])
        if what == "whole":
            d = pd.read_csv(sys.stdin, sep="=", header=None, usecols=[1],
                            engine="c", dtype={1: np.float64})[1].to_numpy()
        else:
            # M maps known beforehand: the table filled in place, a chunk
            # of lines at a time, so the reading holds little besides it.
            m = int(sys.argv[4])
            d = np.empty(m * (m - 1) // 2)
            at = 0
            for part in pd.read_csv(sys.stdin, sep="=", header=None,
                                    usecols=[1], engine="c",
                                    dtype={1: np.float64},
                                    chunksize=5_000_000):
                v = part[1].to_numpy()
                d[at:at + len(v)] = v
                at += len(v)
        z = linkage(d, method)
        labels = fcluster(z, k, criterion="maxclust")
        sys.stdout.write("".join("%d\n" % x for x in labels))
        return
    m = int(sys.argv[3])
    rng = np.random.default_rng(3)
    d = rng.integers(0, 10001, m * (m - 1) // 2) / 10000.0
    times = []
    for _ in range(3):
        t = time.perf_counter()
        linkage(d, method)
        times.append(time.perf_counter() - t)
    print("%s %d maps: linkage %.3f s (median of 3)" % (method, m,
                                                         sorted(times)[1]))


if __name__ == "__main__":
    main()
