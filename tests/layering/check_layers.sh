#!/usr/bin/env bash
# Proves the dependency rule: each layer is compiled with its own include root (the links CMake
# makes for it), so a header of a layer above cannot be found. Each row names the layer whose
# root is used, the header included, and whether it must compile.
# Usage: check_layers.sh CXX INCLUDE_ROOTS
set -uo pipefail
cxx=$1
roots=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
check() {
  local layer=$1 header=$2 expect=$3
  printf '#include "%s"\n' "$header" > "$work/probe.cpp"
  if "$cxx" -std=c++20 -fsyntax-only -I"$roots/$layer" "$work/probe.cpp" 2> "$work/err"; then
    got=compiles
  elif grep -q "No such file or directory" "$work/err"; then
    got=refused
  else
    got=broken
    sed 's/^/    /' "$work/err" | head -5
  fi
  if [ "$got" = "$expect" ]; then
    echo "ok: $layer including $header $got"
  else
    echo "FAIL: $layer including $header: expected $expect, got $got"
    failures=$((failures + 1))
  fi
}
# What the rule forbids.
check core app/runtime/app.h refused
check core shell/event_loop.h refused
check platform core/http/http.h refused
check platform app/runtime/app.h refused
check base platform/clock.h refused
check app shell/event_loop.h refused
check app app/main/program.h refused
# What it allows (so a refusal above is the rule, not a broken set-up).
check core platform/clock.h compiles
check core base/result.h compiles
check platform base/result.h compiles
check app core/http/http.h compiles
check app_main app/main/program.h compiles
exit $failures
