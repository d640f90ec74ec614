#!/bin/bash
# Search benchmark on the full catalogue with AppStream data, as the catalogue
# tool writes it on a desktop with Debian's DEP-11 files:
#   bench/search/run.sh <build-dir> <lists-folder> [repeats=9] [painted-repeats=7]
# <lists-folder> holds APT lists with the DEP-11 components, icons and the
# zh_CN translations (bench/catalogue/fetch-appstream.sh <dir> fills
# <dir>/lists). Prints: the catalogue tool's time, the search index's build
# time and size, the page object's search slot (page 1 of 12, downloads
# descending, as the home page asks while the user types) per keyword, and
# the time from a search to its painted results in the real window.
set -eu
BUILD=$(realpath "$1")
LISTS=$(realpath "$2")
REPEATS=${3:-9}
PAINTED=${4:-7}
WORK=$(mktemp -d /tmp/swcenter-bench-search-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$WORK}

median() { sort -n | awk '{ v[NR] = $1 } END { printf "%.1f", v[int((NR + 1) / 2)] }'; }

# The catalogue tool, three runs (wall ms), without icons.
for _ in 1 2 3; do
  start=$(date +%s%N)
  "$BUILD/tools/swcenter-catalogue" --from-apt "$WORK" --no-icons --appstream "$LISTS" >"$WORK/tool.log"
  echo $(( ($(date +%s%N) - start) / 1000000 ))
done | median | xargs printf 'catalogue tool: %s ms (median of 3), '
echo "$(sqlite3 "$WORK/softwarecenter2.db" 'select count(*) from isoftware') entries," \
     "$(sqlite3 "$WORK/softwarecenter2.db" 'select count(*) from isoftware_text') with AppStream text," \
     "catalogue file $(stat -c %s "$WORK/softwarecenter2.db") bytes"
"$BUILD/bench/bench_store" --prepare "$WORK" 3000

# The search index, three builds.
for _ in 1 2 3; do "$BUILD/bench/bench_store" --build-index "$WORK"; done >"$WORK/index.txt"
echo "search index: built in $(awk '{ print $1 }' "$WORK/index.txt" | median) ms (median of 3)," \
     "$(tail -1 "$WORK/index.txt" | awk '{ print $2 }') bytes"

printf '%-12s %6s %10s %10s %10s %8s\n' keyword chars slot_ms min_ms cpu_ms matches
for keyword in lib pyt gnome zsync vim 浏览 llq liulanqi "liu lan qi" l li 浏览器 tuxiang bfq; do
  # The last six fields (the keyword may hold blanks); the page object's
  # task engine says on standard error that it has no worker here.
  read -r median min matches cpu < <("$BUILD/bench/bench_store" "$WORK" "slot-page:$keyword" "$REPEATS" 2>/dev/null |
                                      awk '{ print $(NF - 5), $(NF - 4), $(NF - 3), $NF }')
  printf '%-12s %6s %10s %10s %10s %8s\n' "${keyword// /_}" "$(printf %s "$keyword" | wc -m)" "$median" "$min" \
    "$cpu" "$matches"
done

# Painted results in the real window (its own catalogue, same tool options);
# with SWC_BENCH_NO_TABLE set, without the search table.
SWC_BENCH_SEARCH_ONLY="lib llq" "$BUILD/bench/bench_pages" "$PAINTED" --no-icons --appstream "$LISTS" 2>/dev/null |
  grep -E '^(painted|slot in the page|search index)'
