#!/usr/bin/env bash
# Builds one fuzz target with clang's libFuzzer (and ASan/UBSan) and runs it
# for a bounded time. The committed seeds, crashing inputs kept as regression
# cases among them, are run first.
#
#   run-fuzz.sh reply|strtofloat WORK_DIR SECONDS
set -euo pipefail
target=${1:?reply or strtofloat}
work=${2:?work folder}
seconds=${3:-30}
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
case "$target" in
reply) source=FuzzReplyHandler.cpp ;;
strtofloat) source=FuzzStrToFloat.cpp ;;
*) echo "unknown target $target" >&2; exit 2 ;;
esac
mkdir -p "$work/$target/corpus" "$work/$target/artifacts"
binary="$work/$target/fuzz-$target"
clang++ -std=c++20 -O1 -g -fPIC -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    $(pkg-config --cflags Qt6Core) -I"$top/link" -I"$top/common" \
    "$here/$source" "$top/link/TempWord.cpp" "$top/common/RegionalText.cpp" \
    "$top/link/RequestExchange.cpp" \
    $(pkg-config --libs Qt6Core) -o "$binary"
export ASAN_OPTIONS=detect_leaks=0
"$binary" -max_total_time="$seconds" -timeout=5 -print_final_stats=1 \
    -artifact_prefix="$work/$target/artifacts/" \
    "$work/$target/corpus" "$here/seeds/$target" 2>&1 | tail -n 15
