#!/bin/bash
# Store benchmark: catalogue generated from this machine's APT lists, an
# installed table of a few thousand rows; each store query beside the same
# SQL run by the sqlite3 shell (.timer on) on the same file.
#   bench/store/run.sh [build-dir] [installed-rows] [repeats]
set -eu
BUILD=$(realpath "${1:-build}")
ROWS=${2:-3000}
REPEATS=${3:-7}
WORK=$(mktemp -d /tmp/swcenter-bench-XXXXXX)
trap 'rm -rf "$WORK"' EXIT

"$BUILD/tools/swcenter-catalogue" --from-apt "$WORK" >/dev/null
"$BUILD/bench/bench_store" --prepare "$WORK" "$ROWS"
CAT="$WORK/softwarecenter2.db"
# Debian's AppStream names and keywords (isoftware_text), when a lists folder
# with DEP-11 components is given (SWC_BENCH_DEP11=<dir>, fetched as
# bench/README.md says); the catalogue without them stays as today.db.
cp "$CAT" "$WORK/today.db"
if [ -n "${SWC_BENCH_DEP11:-}" ]; then
  "$(dirname "$0")/appstream_text.py" "$CAT" "$SWC_BENCH_DEP11"/*_dep11_Components-*.yml.gz
fi
# A fresh search index, so that no query below starts a build beside it.
"$BUILD/bench/bench_store" --build-index "$WORK" >/dev/null
echo "catalogue: $(sqlite3 "$CAT" 'select count(*) from isoftware') entries," \
     "installed: $(sqlite3 "$WORK/softwarecenter.db" 'select count(*) from orb_installed_software') rows"

# Median "real" seconds of one SQL text run $REPEATS times in one sqlite3 session, in ms.
sqlite_ms() {
  local db=$1 sql=$2
  { echo ".output /dev/null"; echo ".timer on"; for _ in $(seq "$REPEATS"); do echo "$sql"; done; } |
    sqlite3 "$db" | awk '/^Run Time/ { print $4 * 1000 }' | sort -n |
    awk '{ v[NR] = $1 } END { printf "%.1f", v[int((NR + 1) / 2)] }'
}

LIKE3="(software like '%KW%' ESCAPE '/' or title like '%KW%' ESCAPE '/' or short_desc like '%KW%' ESCAPE '/')"
KEYWORD_SQL="select * from isoftware where $LIKE3 and isLocalSource = 0 order by software desc;"
SCORE_ORDER="order by (cast(score as varchar(100)) + '.00')/ratercount  desc"
PAGE_SQL="select count(1) from isoftware where isLocalSource = 0 $SCORE_ORDER; select * from isoftware where isLocalSource = 0 $SCORE_ORDER limit 24, 12;"
CATALOGUE_SQL="select * from isoftware where isLocalSource = 0 order by software desc;"
ALL_SQL="select * from isoftware;"
INSTALLED_SQL="select * from orb_installed_software order by installedTime desc;"

printf '%-22s %10s %10s %8s %12s %12s %10s\n' query store_ms sqlite3_ms ratio rows peak_rss_kb base_rss_kb
row() {
  local name=$1 ref=$2
  read -r q median _ rows peak base _ < <("$BUILD/bench/bench_store" "$WORK" "$name" "$REPEATS")
  local ratio="-"
  [ "$ref" != "-" ] && ratio=$(awk -v a="$median" -v b="$ref" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')
  printf '%-22s %10s %10s %8s %12s %12s %10s\n' "$q" "$median" "$ref" "$ratio" "$rows" "$peak" "$base"
}
row keyword-common "$(sqlite_ms "$CAT" "${KEYWORD_SQL//KW/lib}")"
row keyword-rare "$(sqlite_ms "$CAT" "${KEYWORD_SQL//KW/tetris}")"
# two statements per page: the sum of both medians
PAGE_REF=$(awk -v a="$(sqlite_ms "$CAT" "${PAGE_SQL%%;*};")" -v b="$(sqlite_ms "$CAT" "${PAGE_SQL#*; }")" 'BEGIN { printf "%.1f", a + b }')
row page3-score "$PAGE_REF"
CAT_REF=$(sqlite_ms "$CAT" "$CATALOGUE_SQL")
row catalogue "$CAT_REF"
INST_REF=$(sqlite_ms "$WORK/softwarecenter.db" "$INSTALLED_SQL")
row catalogue-merge-json "$(awk -v a="$CAT_REF" -v b="$INST_REF" 'BEGIN { printf "%.1f", a + b }')"
row all-descriptions "$(sqlite_ms "$CAT" "$ALL_SQL")"
row by-state-6 "-"

# The page object's slots: the store query plus the installed-state merge and
# the JSON text (slot-all: beside the two SELECTs, as catalogue-merge-json).
row slot-all "$(awk -v a="$CAT_REF" -v b="$INST_REF" 'BEGIN { printf "%.1f", a + b }')"
row slot-keyword-common "$(sqlite_ms "$CAT" "${KEYWORD_SQL//KW/lib}")"
row slot-keyword-rare "$(sqlite_ms "$CAT" "${KEYWORD_SQL//KW/tetris}")"
row slot-page3 "$PAGE_REF"

# Debian 12's lists carry extended descriptions only in Translation files,
# which this machine may not have: the same listings again with a
# 600-character long_desc in every row, as a publishing server's catalogue has.
sqlite3 "$CAT" "update isoftware set long_desc = replace(hex(zeroblob(300)), '00', 'ab');"
echo "with a 600-character long_desc in every entry:"
CAT_REF=$(sqlite_ms "$CAT" "$CATALOGUE_SQL")
row catalogue "$CAT_REF"
row catalogue-merge-json "$(awk -v a="$CAT_REF" -v b="$INST_REF" 'BEGIN { printf "%.1f", a + b }')"
row all-descriptions "$(sqlite_ms "$CAT" "$ALL_SQL")"

# Search as the pages make it (page 1 of 12, downloads descending: the count
# and the page statement), through the search index and by scan. The long
# descriptions are emptied again first, and the index built again (timed).
sqlite3 "$CAT" "update isoftware set long_desc = null;"
read -r INDEX_MS INDEX_BYTES < <("$BUILD/bench/bench_store" --build-index "$WORK")
echo "search index: built in $INDEX_MS ms, $INDEX_BYTES bytes beside a catalogue of $(stat -c %s "$CAT") bytes"
printf '%-24s %6s %10s %10s %7s %10s %10s %7s %8s\n' keyword chars index_ms scan_ms ratio index_cpu scan_cpu ratio matches
search_row() {
  local keyword=$1 index scan
  read -r _ index _ rows _ _ index_cpu < <("$BUILD/bench/bench_store" "$WORK" "page-index:$keyword" "$REPEATS")
  read -r _ scan _ _ _ _ scan_cpu < <("$BUILD/bench/bench_store" "$WORK" "page-scan:$keyword" "$REPEATS")
  printf '%-24s %6s %10s %10s %7s %10s %10s %7s %8s\n' "$keyword" "$(printf %s "$keyword" | wc -m)" \
    "$index" "$scan" "$(awk -v a="$scan" -v b="$index" 'BEGIN { printf "%.1f", a / b }')" \
    "$index_cpu" "$scan_cpu" "$(awk -v a="$scan_cpu" -v b="$index_cpu" 'BEGIN { printf "%.1f", a / b }')" "$rows"
}
for keyword in li qz lib vlc pytho tetri developmen thunderbir \
               管理 办公 编辑器 播放器 虚拟专用网 桌面的辅助 虚拟专用网络的客户端 桌面的辅助功能浏览器; do
  search_row "$keyword"
done

# The first three hits of the pages' search: today's statement on the
# catalogue without AppStream, today's statement on this one, and now.
TODAY_TOP="select software from isoftware where $LIKE3 and isLocalSource = 0 order by totalDownloadedCount desc limit 0, 3;"
printf '%-10s | %-45s | %-45s | %s\n' keyword "today" "today's search, AppStream catalogue" now
for keyword in vim firefox gimp python3 浏览器 播放器 输入法 办公; do
  printf '%-10s | %-45s | %-45s | %s\n' "$keyword" \
    "$(sqlite3 "$WORK/today.db" "${TODAY_TOP//KW/$keyword}" | paste -sd, | sed 's/,/, /g')" \
    "$(sqlite3 "$CAT" "${TODAY_TOP//KW/$keyword}" | paste -sd, | sed 's/,/, /g')" \
    "$("$BUILD/bench/bench_store" --top "$WORK" "$keyword" 3)"
done

# Last, since it rewrites the installed table: the reconciliation beside the
# bare package-cache walk (by-state-6).
row check-softwares "-"
row check-softwares-fresh "-"
