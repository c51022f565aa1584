#!/usr/bin/env bash
# install_test.sh BUILD_FOLDER: installs the library, then builds and runs a C program against that copy,
# through the CMake package and through pkg-config.
set -euo pipefail
root=$(realpath "$(dirname "$0")/../..")
build=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

cmake --install "$build" --prefix "$work/prefix"

cmake -S "$root/tests/package" -B with-cmake -DCMAKE_PREFIX_PATH="$work/prefix"
cmake --build with-cmake

PKG_CONFIG_LIBDIR=$(dirname "$(find "$work/prefix" -name kvdvm6.pc)")
export PKG_CONFIG_LIBDIR
read -ra flags <<<"$(pkg-config --cflags --libs kvdvm6)"
"${CC:-cc}" -std=c99 -pedantic -Wall -Wextra -Werror -o with-pkg-config \
    "$root"/examples/{first_frames,file_source,elementary_source}.c "${flags[@]}"

for program in with-cmake/first_frames ./with-pkg-config; do
    LD_LIBRARY_PATH=$(pkg-config --variable=libdir kvdvm6) "$program" "$root/examples/demo.m2v"
    rm frame-1.bmp frame-2.bmp frame-3.bmp
done
