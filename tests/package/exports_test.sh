#!/usr/bin/env bash
# exports_test.sh LIBRARY: the shared library or DLL exports the 84 functions of the headers, under their
# plain names, and nothing else.
set -euo pipefail
library=$1

declared=$(sed -nE 's/^KVD_API int32_t (kvd\w+)\(.*/\1/p' "$(dirname "$0")"/../../include/kvd/*.h | sort)
if [[ $library == *.dll ]]; then
    exported=$("${OBJDUMP:-objdump}" -p "$library" | sed -n '/Name Pointer\] Table/,/^$/p' | awk '/^\t/ {print $NF}')
else
    exported=$(nm --dynamic --defined-only --format=just-symbols "$library")
fi

diff <(echo "$declared") <(sort <<<"$exported")
[[ $(wc -l <<<"$declared") == 84 ]]
