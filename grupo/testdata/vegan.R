# Writes vegan.txt: small random distance tables and what R's vegan
# package computes on them, so that grupo's tests check against it without
# R.  Run: Rscript vegan.R > vegan.txt
suppressMessages(library(vegan))
set.seed(20270102)
big <- function(x) sprintf("%.17g", x)
out <- function(key, v) cat(key, paste(big(v), collapse = " "), "\n")
cases <- list(
  list(n = 6, k = 2, dec = 1), list(n = 7, k = 3, dec = 1),
  list(n = 8, k = 2, dec = 2), list(n = 9, k = 3, dec = 1),
  list(n = 9, k = 4, dec = 4), list(n = 14, k = 3, dec = 1),
  list(n = 20, k = 5, dec = 3), list(n = 30, k = 6, dec = 2),
  list(n = 25, k = 2, dec = 4))
for (ci in seq_along(cases)) {
  cs <- cases[[ci]]
  n <- cs$n; k <- cs$k
  # unequal sizes, every group at least one map and one of 2 or more
  repeat {
    g <- sample(0:(k - 1), n, replace = TRUE)
    if (length(unique(g)) == k && max(table(g)) >= 2) break
  }
  m <- matrix(0, n, n)
  v <- round(runif(n * (n - 1) / 2, 0.05, 1), cs$dec)
  m[lower.tri(m)] <- v
  m <- m + t(m)
  d <- as.dist(m)
  col <- round(rnorm(n, 40, 12))
  f <- factor(g)
  cat("case", ci, "\n")
  out("n", n)
  out("groups", g)
  out("d", as.vector(d))
  out("col", col)
  a <- adonis2(d ~ f, permutations = 0)
  out("permanova", c(a$SumOfSqs[1], a$SumOfSqs[2], a$SumOfSqs[3],
                     a$R2[1], a$F[1]))
  bd <- betadisper(d, f, type = "centroid")
  out("dispersion", c(anova(bd)$`F value`[1], tapply(bd$distances, f, mean)))
  an <- anosim(d, f, permutations = 0)
  out("anosim", an$statistic)
  cd <- dist(col)
  mp <- mantel(d, cd, permutations = 0)
  ms <- mantel(d, cd, method = "spearman", permutations = 0)
  out("mantel", c(mp$statistic, ms$statistic))
  e <- cmdscale(d, k = 2, eig = TRUE)
  out("eig", e$eig)
  out("points", abs(e$points))
  if (n <= 9) {
    h <- how(complete = TRUE, maxperm = 1e6)
    pa <- adonis2(d ~ f, permutations = h)$`Pr(>F)`[1]
    pn <- anosim(d, f, permutations = h)$signif
    pd <- permutest(bd, permutations = h)$tab$`Pr(>F)`[1]
    pmp <- mantel(d, cd, permutations = h)$signif
    pms <- mantel(d, cd, method = "spearman", permutations = h)$signif
    out("pall", c(pa, pn, pd, pmp, pms))
  }
}
