#!/bin/sh
# Builds the MessagePack unpacker's fuzz target with clang's libFuzzer and AddressSanitizer
# and runs it for a bounded time.
#   run.sh [clang++] [work folder] [seconds]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
cxx=${1:-clang++-14}
work=${2:-/tmp/ulvenka-telemetry-fuzz}
seconds=${3:-20}
mkdir -p "$work/corpus"
# Seeds: a few well-formed items, so the fuzzer starts inside the grammar.
printf '\x82\xa1a\xd2\x00\x00\x00\x01\xa1b\x93\xc0\xc3\xcb\x3f\xf0\x00\x00\x00\x00\x00\x00' > "$work/corpus/seed-map"
printf '\xdd\x00\x00\x00\x02\xda\x00\x03abc\xde\x00\x01\xa1k\xcf\x00\x00\x00\x00\x00\x00\x00\x01' > "$work/corpus/seed-wide"
if [ -d "$root/tests/data/telemetry-fuzz" ]; then
  cp "$root/tests/data/telemetry-fuzz/"* "$work/corpus/" 2>/dev/null || true
fi
"$cxx" -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root/services" -I"$root/platform" \
  "$here/TFMessagePackFuzz.cpp" "$root/services/telemetry/TFMessagePack.cpp" \
  "$root/platform/foundation/Value.cpp" "$root/platform/foundation/Date.cpp" \
  "$root/platform/foundation/Clock.cpp" "$root/platform/foundation/Verify.cpp" \
  -o "$work/unpack_fuzz"
cd "$work"
./unpack_fuzz -max_total_time="$seconds" -max_len=4096 -rss_limit_mb=1024 corpus
