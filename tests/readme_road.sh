#!/bin/bash
# The README's road from clusters to groups and averages, and its R and
# pandas snippets, run as the README shows them.  Each snippet is kept here
# verbatim and must stand in README.md line for line (as an indented code
# block), so that the README cannot drift from what is tested.
#   - the road on the example maps: the groups file that grupo takes, one
#     list per cluster whose maps are that cluster's, blendo's averages;
#   - with R: the snippets on a table of ids that R mangles by default
#     (007, 1 beside 01, NA, TRUE, 1e3, farmer-1, 2nd, a,b, x"y, ...): every
#     id and every distance comes through, empty cells are NA, hclust
#     refuses them; grupo's coordinates keep ids and group names; ape's
#     tree has twice clusto's heights;
#   - with pandas: the same for its snippets; SciPy's linkage has clusto's
#     heights.
# R, ape, pandas and SciPy are optional: each missing one is named and
# skipped.
# Usage: readme_road.sh BIN-DIR SOURCE-DIR
set -u
bin=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
readme=$src/README.md
top=$(mktemp -d)
trap 'rm -rf "$top"' EXIT
fail=0
bad() { echo "FAIL: $*"; fail=1; }
export PATH="$bin:$PATH"
py=/usr/bin/python3
[ -x "$py" ] || py=python3
if locale -a 2>/dev/null | grep -qi '^c\.utf-\?8$'; then export LC_ALL=C.UTF-8; fi

# inreadme NAME TEXT: every line of TEXT is a line of README.md, indented
# by four blanks as a code block.
inreadme() {
  local line
  while IFS= read -r line; do
    grep -qxF -e "    $line" "$readme" || bad "$1: README.md lacks the line: $line"
  done <<<"$2"
}

road=$(cat <<'EOF'
mapgap -f examples/farmers.list > farmers.dr
clusto -k 3 < farmers.dr > clusters.txt
{ printf 'map\tcluster\n'; cat clusters.txt; } > clusters.tsv
grupo -G clusters.tsv -p all -f examples/farmers.list -n 2 -N examples/farmers.names farmers.dr
paste examples/farmers.list clusters.txt | awk '{ print $1 > ("cluster" $3 ".list") }'
for k in 1 2 3; do blendo -n cluster$k -f cluster$k.list > cluster$k.map; done
EOF
)
csvcmd='mapgap -f examples/farmers.list | tabulo -x > farmers.csv'
nwkcmd='mapgap -f examples/farmers.list | clusto -w > farmers.nwk'
rcsv=$(cat <<'EOF'
d <- read.csv("farmers.csv", row.names = 1, check.names = FALSE,
              na.strings = "", colClasses = "character")
d[] <- lapply(d, as.numeric)
tree <- hclust(as.dist(d), method = "average")
cutree(tree, k = 2)
EOF
)
rrows=$(cat <<'EOF'
k <- read.delim("clusters.tsv", colClasses = c(map = "character"),
                na.strings = "", quote = "", check.names = FALSE)
EOF
)
rape=$(cat <<'EOF'
library(ape)
tree <- read.tree("farmers.nwk")
plot(as.hclust(tree))
EOF
)
pcsv=$(cat <<'EOF'
import pandas
d = pandas.read_csv("farmers.csv", index_col=0, keep_default_na=False, na_values=[""])
d.index = d.columns
EOF
)
grupocmd='mapgap -f examples/farmers.list | grupo -G examples/farmers.csv > groups.txt'
rgrupo=$(cat <<'EOF'
x <- readLines("groups.txt")
at <- grep("^# ", x)
i <- match("# coordinates", x[at])
xy <- read.delim(text = x[(at[i] + 1):(c(at, length(x) + 1)[i + 1] - 1)],
                 colClasses = c(id = "character", group = "character"),
                 na.strings = character(0), quote = "", check.names = FALSE)
EOF
)
pgrupo=$(cat <<'EOF'
import csv, io, pandas
tables = dict(t.split("\n", 1) for t in ("\n" + open("groups.txt").read()).split("\n# ")[1:])
xy = pandas.read_csv(io.StringIO(tables["coordinates"]), sep="\t", dtype={"id": str, "group": str}, keep_default_na=False, quoting=csv.QUOTE_NONE)
EOF
)
pscipy=$(cat <<'EOF'
import scipy.cluster.hierarchy, scipy.spatial.distance
tree = scipy.cluster.hierarchy.linkage(scipy.spatial.distance.squareform(d.to_numpy()), "average")
EOF
)
prows=$(cat <<'EOF'
import csv, pandas
k = pandas.read_csv("clusters.tsv", sep="\t", dtype={"map": str}, keep_default_na=False, na_values=[""], quoting=csv.QUOTE_NONE)
EOF
)
inreadme "the road" "$road"
inreadme "the CSV command" "$csvcmd"
inreadme "the Newick command" "$nwkcmd"
inreadme "R's CSV snippet" "$rcsv"
inreadme "R's rows snippet" "$rrows"
inreadme "ape's snippet" "$rape"
inreadme "pandas' CSV snippet" "$pcsv"
inreadme "pandas' rows snippet" "$prows"
inreadme "SciPy's snippet" "$pscipy"
inreadme "the grupo command" "$grupocmd"
inreadme "R's grupo snippet" "$rgrupo"
inreadme "pandas' grupo snippet" "$pgrupo"

# ---- the road on the example maps
mkdir "$top/road" && cd "$top/road" || exit 1
cp -r "$src/examples" examples
if [ ! -x "$bin/grupo" ]; then
  echo "SKIP: grupo is not built here (Eigen or LAPACKE missing): the road is not run"
else
  bash -e -o pipefail -c "$road" >road.out 2>road.err || { bad "the road ended with status $?"; cat road.err; }
  # Every map of the list in exactly one cluster's list, and in the list of
  # the cluster that clusto gave its id.
  cat cluster*.list | sort >all.sorted
  sort examples/farmers.list | cmp -s - all.sorted || bad "the cluster lists do not hold every map once"
  for f in cluster*.list; do
    k=${f#cluster}; k=${k%.list}
    while read -r path; do
      id=$(sed -n '1s/^Map id: *//p' "$path")
      got=$(awk -v id="$id" -F '\t' '$1 == id {print $2}' clusters.txt)
      [ "$got" = "$k" ] || bad "$path (id $id) is in $f but clusto put it in cluster '$got'"
    done <"$f"
  done
  # grupo took the groups file: one row per cluster with its size.
  awk -F '\t' '{n[$2]++} END {for (k in n) print k "\t" n[k]}' clusters.txt | sort >sizes.want
  awk '/^# groups$/ {on = 1; getline; next} /^#/ {on = 0} on {print $1 "\t" $2}' road.out | sort >sizes.got
  cmp -s sizes.want sizes.got || { bad "grupo's groups table does not hold the clusters' sizes"; cat sizes.got; }
  grep -q '^# links$' road.out || bad "grupo printed no links table"
  # The README's grupo command, and its tables read back by R and pandas.
  bash -o pipefail -c "$grupocmd" 2>/dev/null || bad "the grupo command"
  printf 'farmer%d\n' 1 2 3 4 5 >ids.want
  if command -v Rscript >/dev/null; then
    Rscript -e "$rgrupo" -e 'stopifnot(identical(xy$id, readLines("ids.want")),
      identical(xy$group, c("north", "north", "south", "north", "south")))' \
      >r.out 2>&1 || { bad "R's grupo snippet on the example maps"; cat r.out; }
  fi
  if "$py" -c 'import pandas' 2>/dev/null; then
    "$py" -c "$pgrupo
assert list(xy['id']) == open('ids.want').read().split(), list(xy['id'])
assert list(xy['group']) == ['north', 'north', 'south', 'north', 'south'], list(xy['group'])" \
      >p.out 2>&1 || { bad "pandas' grupo snippet on the example maps"; cat p.out; }
  fi
  # Each average is a map the tools read; a cluster of one map averages to it.
  for k in 1 2 3; do
    [ "$(head -1 cluster$k.map)" = "Map id: cluster$k" ] || bad "cluster$k.map is not headed by its id"
    n=$(wc -w <cluster$k.list)
    if [ "$n" = 1 ]; then
      dr=$(mapgap cluster$k.map "$(cat cluster$k.list)" 2>/dev/null)
      case $dr in *" = 0.0000") ;; *) bad "cluster$k of one map does not average to it: $dr" ;; esac
    fi
  done
fi

# ---- ids that R and pandas mangle unless read as the README says
# idset NAME ID...: the example maps under these ids (and a lonely map),
# and every snippet on their tables, in $top/NAME.
idset() {
local name=$1 i=0 id
shift
mkdir "$top/$name" && cd "$top/$name" || exit 1
printf '%s\n' "$@" >ids
local n=$#
i=0
while IFS= read -r id; do
  i=$((i + 1))
  sed "1s/.*/Map id: $id/" "$src/examples/farmer$(( (i - 1) % 5 + 1 )).map" >m$i.map
  echo m$i.map >>maps.list
done <ids
# A map that shares fewer than two nodes with every other: with -G 0 its
# pairs have nothing to compare, empty cells in the CSV.
printf 'Map id: lonely\n2\n200 201\n\n0 1\n1 0\n' >lonely.map
cp maps.list lonely.list && echo lonely.map >>lonely.list
mapgap -f maps.list >farmers.dr 2>/dev/null || bad "$name: mapgap on the ids' maps"
sed 's/^DR(\(.*\), \(.*\)) = \(.*\)$/\1\t\2\t\3/' farmers.dr >pairs.want
tabulo -x <farmers.dr >farmers.csv 2>/dev/null || bad "$name: tabulo -x on the ids' maps"
mapgap -G 0 -f lonely.list 2>/dev/null | tabulo -x >lonely.csv 2>/dev/null
clusto -k 3 <farmers.dr >clusters.txt 2>/dev/null
{ printf 'map\tcluster\n'; cat clusters.txt; } >clusters.tsv
# grupo's tables with the clusters as groups (empty without grupo).
[ ! -x "$bin/grupo" ] || grupo -G clusters.tsv -p 9 farmers.dr >groups.txt 2>/dev/null ||
  bad "$name: grupo on the clusters"
[ "$(grep -c -- '-1.0000$' <(mapgap -G 0 -f lonely.list 2>/dev/null))" = $n ] ||
  bad "$name: the lonely map does not give $n pairs with nothing to compare"

# After a snippet: the ids of d are the maps' ids, and its distances, as
# lines "row TAB column TAB value" in mapgap's pair order, go to pairs.got
# to be compared with mapgap's own lines.
rcheck='
ids <- readLines("ids", encoding = "UTF-8")
if (!identical(rownames(d), ids)) stop("row ids: ", paste(rownames(d), collapse = " "))
if (!identical(colnames(d), ids)) stop("column ids: ", paste(colnames(d), collapse = " "))
out <- character(0)
for (i in 1:(length(ids) - 1)) for (j in (i + 1):length(ids)) {
  if (d[i, j] != d[j, i]) stop("not symmetric at ", ids[i], " ", ids[j])
  out <- c(out, sprintf("%s\t%s\t%.4f", ids[i], ids[j], d[i, j]))
}
writeLines(out, "pairs.got", useBytes = TRUE)
'
if ! command -v Rscript >/dev/null; then
  echo "SKIP: $name: Rscript is missing: the R snippets are not run"
else
  Rscript -e "$rcsv" -e "$rcheck" -e 'stopifnot(identical(names(cutree(tree, k = 2)), ids))' \
    >r.out 2>&1 || { bad "$name: R's CSV snippet"; cat r.out; }
  cmp -s pairs.want pairs.got || bad "$name: R's distances differ from mapgap's lines"
  rm -f pairs.got
  # Empty cells: NA, and hclust stops rather than cluster them.
  cp lonely.csv farmers.csv
  Rscript -e "$(sed -n 1,3p <<<"$rcsv")" -e '
    stopifnot(identical(colnames(d), c(readLines("ids", encoding = "UTF-8"), "lonely")))
    stopifnot(sum(is.na(d)) == 2 * '$n', all(is.na(d["lonely", 1:'$n'])))
    r <- try(hclust(as.dist(d)), silent = TRUE)
    stopifnot(inherits(r, "try-error"))' >r.out 2>&1 || { bad "$name: R on empty cells"; cat r.out; }
  Rscript -e "$rrows" -e '
    want <- read.table("clusters.txt", sep = "\t", quote = "", comment.char = "",
                       colClasses = "character", na.strings = character(0),
                       encoding = "UTF-8")
    stopifnot(identical(k$map, readLines("ids", encoding = "UTF-8")),
              identical(k$map, want$V1), identical(as.character(k$cluster), want$V2))' \
    >r.out 2>&1 || { bad "$name: R's rows snippet"; cat r.out; }
  if [ -s groups.txt ]; then
    Rscript -e "$rgrupo" -e '
      want <- read.table("clusters.txt", sep = "\t", quote = "", comment.char = "",
                         colClasses = "character", na.strings = character(0),
                         encoding = "UTF-8")
      stopifnot(identical(xy$id, readLines("ids", encoding = "UTF-8")),
                identical(xy$group, want$V2), is.numeric(xy$PCo1), !anyNA(xy$PCo1))' \
      >r.out 2>&1 || { bad "$name: R's grupo snippet"; cat r.out; }
  fi
  if ! Rscript -e 'library(ape)' >/dev/null 2>&1; then
    echo "SKIP: $name: R's ape is missing: its snippet is not run"
  else
    clusto -w <farmers.dr >farmers.nwk 2>/dev/null
    Rscript -e "pdf(NULL)" -e "$rape" -e '
      ids <- readLines("ids", encoding = "UTF-8")
      stopifnot(identical(sort(sub("^'"'"'(.*)'"'"'$", "\\1", tree$tip.label)), sort(ids)))' \
      >r.out 2>&1 || { bad "$name: ape's snippet on the ids' tree"; cat r.out; }
  fi
fi

pcheck='
ids = open("ids", encoding="utf-8").read().split("\n")[:-1]
assert list(d.index) == ids, list(d.index)
assert list(d.columns) == ids, list(d.columns)
with open("pairs.got", "w", encoding="utf-8") as out:
    for i in range(len(ids)):
        for j in range(i + 1, len(ids)):
            assert d.iloc[i, j] == d.iloc[j, i]
            out.write("%s\t%s\t%.4f\n" % (ids[i], ids[j], d.iloc[i, j]))
'
if ! "$py" -c 'import pandas' 2>/dev/null; then
  echo "SKIP: $name: python3-pandas is missing: the pandas snippets are not run"
else
  tabulo -x <farmers.dr >farmers.csv 2>/dev/null
  "$py" -c "$pcsv
$pcheck" >p.out 2>&1 || { bad "$name: pandas' CSV snippet"; cat p.out; }
  cmp -s pairs.want pairs.got || bad "$name: pandas' distances differ from mapgap's lines"
  cp lonely.csv farmers.csv
  "$py" -c "$pcsv
ids = open('ids', encoding='utf-8').read().split('\n')[:-1] + ['lonely']
assert list(d.columns) == ids and list(d.index) == ids, list(d.index)
assert int(d.isna().sum().sum()) == 2 * $n and bool(d.loc['lonely'].iloc[:$n].isna().all())
assert str(d.dtypes.unique()[0]) == 'float64' and len(d.dtypes.unique()) == 1" \
    >p.out 2>&1 || { bad "$name: pandas on empty cells"; cat p.out; }
  if [ -s groups.txt ]; then
    "$py" -c "$pgrupo
ids = open('ids', encoding='utf-8').read().split('\n')[:-1]
want = [l.split('\t') for l in open('clusters.txt', encoding='utf-8').read().split('\n')[:-1]]
assert list(xy['id']) == ids, list(xy['id'])
assert list(xy['group']) == [w[1] for w in want], list(xy['group'])
assert str(xy['PCo1'].dtype) == 'float64'" \
      >p.out 2>&1 || { bad "$name: pandas' grupo snippet"; cat p.out; }
  fi
  "$py" -c "$prows
ids = open('ids', encoding='utf-8').read().split('\n')[:-1]
want = [l.split('\t') for l in open('clusters.txt', encoding='utf-8').read().split('\n')[:-1]]
assert list(k['map']) == ids == [w[0] for w in want], list(k['map'])
assert [str(c) for c in k['cluster']] == [w[1] for w in want]" \
    >p.out 2>&1 || { bad "$name: pandas' rows snippet"; cat p.out; }
fi
}

# Mixed ids stay text in R and pandas even when read carelessly; ids that
# are all numbers are read as numbers (007 as 7, 1 and 01 as one) unless
# read as the README says.
idset mixed 007 1 01 NA nan TRUE 1e3 farmer-1 2nd 'a,b' 'x"y' '#7' null München
idset numbers 007 1 01 10 2

if command -v Rscript >/dev/null && Rscript -e 'library(ape)' >/dev/null 2>&1; then
  # On the example maps (no ties): ape's heights are twice clusto's merge
  # heights (ape takes a branch as half the distance it spans).
  mkdir "$top/ape" && cd "$top/ape" || exit 1
  cp -r "$src/examples" examples
  bash -o pipefail -c "$nwkcmd" 2>/dev/null || bad "the Newick command"
  mapgap -f examples/farmers.list 2>/dev/null | clusto 2>/dev/null |
    awk -F '\t' '{printf "%.4f\n", 2 * $4}' >heights.want
  Rscript -e "pdf(NULL)" -e "$rape" -e 'writeLines(sprintf("%.4f", sort(as.hclust(tree)$height)), "heights.got")' \
    >r.out 2>&1 || { bad "ape's snippet on the example maps"; cat r.out; }
  sort -g heights.want | cmp -s - heights.got || bad "ape's heights are not twice clusto's: $(tr '\n' ' ' <heights.got)"
fi

# On the example maps: the README's CSV command, pandas' snippet and
# SciPy's; SciPy's heights are clusto's merge heights.
if ! "$py" -c 'import pandas, scipy' 2>/dev/null; then
  echo "SKIP: pandas or SciPy is missing: SciPy's snippet is not run"
else
  mkdir "$top/scipy" && cd "$top/scipy" || exit 1
  cp -r "$src/examples" examples
  bash -o pipefail -c "$csvcmd" 2>/dev/null || bad "the CSV command"
  mapgap -f examples/farmers.list 2>/dev/null | clusto 2>/dev/null | cut -f4 | sort -g >heights.want
  "$py" -c "$pcsv
$pscipy
open('heights.got', 'w').write(''.join('%.4f\\n' % h for h in sorted(tree[:, 2])))" \
    >p.out 2>&1 || { bad "SciPy's snippet on the example maps"; cat p.out; }
  cmp -s heights.want heights.got || bad "SciPy's heights are not clusto's: $(tr '\n' ' ' <heights.got)"
fi
[ $fail = 0 ] && echo "ok"
exit $fail
