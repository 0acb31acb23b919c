# The work of grupo on the same input in R's vegan, for bench/grupo.sh:
# adonis2, betadisper (centroid) + permutest, anosim, adonis2 for every pair
# of groups, mantel (Pearson and Spearman) on one column, cmdscale; 999
# permutations each.  Prints the seconds of each step and in all.
#   Rscript bench/grupo_vegan.R LINES TABLE
suppressMessages(library(vegan))
a <- commandArgs(TRUE)
t0 <- proc.time()[["elapsed"]]
step <- function(name, expr) {
  s <- proc.time()[["elapsed"]]
  force(expr)
  cat(sprintf("vegan %-22s %8.2f s\n", name, proc.time()[["elapsed"]] - s))
}
l <- readLines(a[1])
v <- as.numeric(sub(".*= ", "", l))
n <- (1 + sqrt(1 + 8 * length(v))) / 2
m <- matrix(0, n, n)
m[lower.tri(m)] <- v
d <- as.dist(m + t(m))
r <- read.csv(a[2])
f <- factor(r$group)
cat(sprintf("vegan %-22s %8.2f s\n", "read", proc.time()[["elapsed"]] - t0))
step("adonis2", adonis2(d ~ f, permutations = 999))
step("betadisper+permutest", permutest(betadisper(d, f, type = "centroid"), permutations = 999))
step("anosim", anosim(d, f, permutations = 999))
step("pairs (adonis2)", for (g in combn(levels(f), 2, simplify = FALSE)) {
  s <- f %in% g
  adonis2(as.dist(as.matrix(d)[s, s]) ~ droplevels(f[s]), permutations = 999)
})
step("mantel pearson", mantel(d, dist(r$age), permutations = 999))
step("mantel spearman", mantel(d, dist(r$age), method = "spearman", permutations = 999))
step("cmdscale", cmdscale(d, k = 2, eig = TRUE))
cat(sprintf("vegan %-22s %8.2f s\n", "all", proc.time()[["elapsed"]] - t0))
