#!/usr/bin/env bash
# scripts/screenshots with a recording stand-in for cmake: a tree that is already configured (whatever its generator,
# here one without build.ninja) is only built, never configured again; a folder never configured is configured once,
# then built. Every screen tool the script lists runs with the output folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The screen tools the script names (the first word of each line of its SCREEN_TOOLS list).
tools=$(sed -n '/^SCREEN_TOOLS=(/,/^)/p' "$root/scripts/screenshots" | sed '1d;$d' | awk '$1 !~ /^#/ && NF { print $1 }' | tr '\n' ' ')
tools=${tools% }
export SCREEN_TOOL_NAMES="$tools"

mkdir -p "$work/bin"
cat > "$work/bin/cmake" <<'SHIM'
#!/usr/bin/env bash
# Records its arguments; "--build <dir> ..." lays out the screen tools in <dir> as a build would.
printf '%s\n' "$*" >> "$CMAKE_LOG"
if [ "$1" = "--build" ]; then
  mkdir -p "$2/tools"
  for tool in $SCREEN_TOOL_NAMES; do
    printf '#!/bin/sh\ntouch "$1/%s.png"\n' "$tool" > "$2/tools/$tool"
    chmod +x "$2/tools/$tool"
  done
fi
SHIM
chmod +x "$work/bin/cmake"

fail() { echo "FAIL: $*" >&2; exit 1; }
case " $tools " in *" sefta_screenshots "*) ;; *) fail "the screen tools were not read from the script: [$tools]" ;; esac

run() { # <build folder> <output folder>
  : > "$work/cmake.log"
  CMAKE_LOG="$work/cmake.log" SEFTA_BUILD_DIR="$1" PATH="$work/bin:$PATH" "$root/scripts/screenshots" "$2" > "$work/out.log" 2>&1 \
    || fail "scripts/screenshots failed: $(cat "$work/out.log")"
  for tool in $tools; do
    [ -f "$2/$tool.png" ] || fail "$tool did not run with the output folder"
  done
}

# A configured tree (a cache, another generator's files, no build.ninja) is built as it is.
configured="$work/configured"
mkdir -p "$configured"
printf 'CMAKE_GENERATOR:INTERNAL=Unix Makefiles\n' > "$configured/CMakeCache.txt"
touch "$configured/Makefile"
run "$configured" "$work/shots1"
expected="--build $configured --target $tools"
[ "$(cat "$work/cmake.log")" = "$expected" ] || fail "configured tree: cmake ran as [$(cat "$work/cmake.log")], expected [$expected]"

# A folder never configured is configured first, then built.
fresh="$work/fresh"
run "$fresh" "$work/shots2"
[ "$(wc -l < "$work/cmake.log")" -eq 2 ] || fail "fresh folder: cmake ran as [$(cat "$work/cmake.log")]"
[ "$(sed -n 1p "$work/cmake.log")" = "-S $root -B $fresh -G Ninja -DCMAKE_BUILD_TYPE=Release" ] \
  || fail "fresh folder: configured as [$(sed -n 1p "$work/cmake.log")]"
[ "$(sed -n 2p "$work/cmake.log")" = "--build $fresh --target $tools" ] \
  || fail "fresh folder: built as [$(sed -n 2p "$work/cmake.log")]"

echo "screenshots script: configured tree used as it is, fresh folder configured once"
