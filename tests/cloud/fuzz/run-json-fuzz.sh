#!/bin/sh
# Builds the JSON parser fuzz target with clang's libFuzzer and AddressSanitizer and runs it
# for a bounded time. Usage: run-json-fuzz.sh CLANGXX SOURCE_DIR WORK_DIR SECONDS
set -eu
clangxx=$1
src=$2
work=$3
seconds=${4:-20}
mkdir -p "$work/corpus"
exe="$work/json_parser_fuzz"
"$clangxx" -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$src/services" -I"$src/platform" \
    "$src/tests/cloud/fuzz/JsonParserFuzz.cpp" \
    "$src/services/cloud/DBJsonParser.cpp" "$src/services/cloud/DBJsonBase.cpp" "$src/services/cloud/DBJsonWriter.cpp" \
    "$src/platform/foundation/Value.cpp" "$src/platform/foundation/Error.cpp" \
    "$src/platform/foundation/Date.cpp" "$src/platform/foundation/Clock.cpp" "$src/platform/foundation/Verify.cpp" \
    -o "$exe"
# The checked-in seeds (and inputs that once failed) start the run; new finds stay in the work dir.
exec "$exe" -artifact_prefix="$work/" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
    "$work/corpus" "$src/tests/data/cloud/json-corpus"
