#!/usr/bin/env bash
# The client started where no asset folder can be found:
#   run_missing_assets.sh CLIENT
# A copy of the executable runs from an empty folder (none of the searched folders exists there); it
# must exit non-zero at once and name every folder it searched, on the console and in its log file.
set -uo pipefail
client="$1"
work="$(mktemp -d "$(dirname "$client")/../noassets.XXXXXX")"
work="$(cd "$work" && pwd -P)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; echo "--- console"; cat "$work/console.out" 2>/dev/null; exit 1; }

# Two levels deep, so that the "../../client/assets" candidate beside the executable is missing too.
bin="$work/a/b"
mkdir -p "$bin" "$work/cwd"
cp -l "$client" "$bin/" 2>/dev/null || cp "$client" "$bin/"
(cd "$work/cwd" && timeout 60 "$bin/$(basename "$client")" >"$work/console.out" 2>&1 </dev/null)
status=$?
[ "$status" -ne 0 ] || fail "exited with 0"
[ "$status" -ne 124 ] || fail "still running after 60 s"
log="$(ls -t "$bin"/logs/velmoragame_*.log 2>/dev/null | head -1)"
[ -n "$log" ] || fail "no log file in $bin/logs"
for where in "$work/console.out" "$log"; do
  grep -q 'Asset folder not found' "$where" || fail "no message in $where"
  for dir in "$bin/assets" "$work/client/assets" "$work/cwd/client/assets" "$work/cwd/assets"; do
    grep -qF "  $dir" "$where" || fail "$dir not named in $where"
  done
done
echo "missing assets: ok"
