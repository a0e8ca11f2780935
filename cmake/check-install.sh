#!/usr/bin/env bash
# Installs the built library to a fresh prefix, then builds and runs hosts against the
# installed files only: the examples through find_package(Kavro), the minimal host
# through pkg-config.
# Usage: check-install.sh <source dir> <build dir> <work dir>
set -euo pipefail
source_dir=$1
build_dir=$2
work=$3
prefix="$work/prefix"
rm -rf "$work"
mkdir -p "$work"
cmake --install "$build_dir" --prefix "$prefix" >/dev/null

cmake -S "$source_dir/examples" -B "$work/package-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >"$work/configure.log"
grep -q "Kavro package: $prefix/" "$work/configure.log" || { cat "$work/configure.log"; echo "not the installed package"; exit 1; }
cmake --build "$work/package-build" >/dev/null
"$work/package-build/kavroMinimalHost"

pc_file=$(find "$prefix" -name kavro.pc)
export PKG_CONFIG_PATH
PKG_CONFIG_PATH=$(dirname "$pc_file")
read -r -a flags <<<"$(pkg-config --cflags --libs kavro)"
c++ -std=c++20 "$source_dir/examples/kavroMinimalHost.cpp" "${flags[@]}" -o "$work/pkg-config-host"
LD_LIBRARY_PATH=$(pkg-config --variable=libdir kavro) "$work/pkg-config-host"
echo "installed package works through find_package and pkg-config"
