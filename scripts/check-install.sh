#!/usr/bin/env bash
# Installs the built library into a temporary prefix and builds the example host against
# the installed CMake package, and links a host through the pkg-config file, as host teams do.
# Usage: scripts/check-install.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=$1
prefix=$(mktemp -d /tmp/vkcms-install.XXXXXX)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build_dir" --prefix "$prefix" >/dev/null
cmake -S examples -B "$prefix/example-build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$prefix/example-build" -j"$(nproc)" >/dev/null
"$prefix/example-build/vkcms-example-host" --help >/dev/null
# A host that builds with pkg-config instead: compile and link one translation unit.
printf '#include "vkcmsconnectormgr.h"\nint main() { return vkCMSConnectorMgr ? 1 : 0; }\n' >"$prefix/host.cpp"
# shellcheck disable=SC2046
g++ -std=c++17 -fPIC "$prefix/host.cpp" -o "$prefix/host" \
    $(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs vkcmsconnector)
LD_LIBRARY_PATH="$prefix/lib" "$prefix/host"
echo "Installed package: the example host builds and runs against it, and pkg-config links a host."
