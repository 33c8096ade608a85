#!/usr/bin/env bash
# check-install.sh [BUILD_DIR]: installs a built tree (default build/) into a
# staging prefix and uses it as a user would, with nothing from the build tree:
#  1. builds the C example against the installed headers and libraries, once
#     with pkg-config and once with find_package(torvexpy), and runs it;
#  2. installs the Python package with pip into a virtual environment on that
#     prefix (offline, Debian's setuptools), runs `torvex demo` and checks that
#     pytest loads the package's plugin;
#  3. runs torvex-soak briefly on the project installed with it;
#  4. checks that the package without the library fails with one line.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
stage=$(mktemp -d "${TMPDIR:-/tmp}/torvex-install-XXXXXX")
trap 'rm -rf "$stage"' EXIT
cd "$stage"
# The build tree and the source tree's package must stay out of sight.
unset PYTHONPATH TORVEXPY_LIBRARY_PATH LD_LIBRARY_PATH

# The virtual environment is the prefix: its Python finds the library there.
prefix=$stage/venv
/usr/bin/python3 -m venv --system-site-packages "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(dirname "$(find "$prefix" -name libtorvexpy.so -print -quit)")

echo "== C example with pkg-config"
flags=$(PKG_CONFIG_PATH=$libdir/pkgconfig pkg-config --cflags --libs torvexpy torvexsim)
# shellcheck disable=SC2086 # pkg-config's words
cc -Wall -Wextra -Werror -o board_demo_pc "$root/examples/board_demo/board_demo.c" $flags -Wl,-rpath,"$libdir"
./board_demo_pc "$root/examples/demo-project" "" 1 >/dev/null

echo "== C example with find_package(torvexpy)"
mkdir consumer
cat >consumer/CMakeLists.txt <<CMAKE
cmake_minimum_required(VERSION 3.24)
project(consumer C)
find_package(torvexpy 1 REQUIRED)
add_executable(board_demo "$root/examples/board_demo/board_demo.c")
target_link_libraries(board_demo PRIVATE torvexpy::torvexpy torvexpy::torvexsim)
CMAKE
cmake -S consumer -B consumer/build -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build consumer/build >/dev/null
consumer/build/board_demo "$root/examples/demo-project" "" 1 >/dev/null

echo "== torvex-soak with its installed project"
"$prefix/bin/torvex-soak" --seconds 1 >/dev/null

echo "== pip install and torvex demo"
"$prefix/bin/pip" install --quiet --no-index --no-build-isolation "$root/python"
"$prefix/bin/python" -c "import torvexpy, sys; sys.exit(not str(torvexpy.library_path).startswith('$prefix'))"
"$prefix/bin/torvex" demo --duration 1 --plot demo.png
test -s demo.png
# The pytest plugin comes with the package (entry point): its options show.
"$prefix/bin/python" -m pytest --help | grep -- --torvex-board >/dev/null

echo "== the package without its library"
/usr/bin/python3 -m venv --system-site-packages bare
bare/bin/pip install --quiet --no-index --no-build-isolation "$root/python"
status=0
bare/bin/torvex devices 2>error.txt || status=$?
if ((status == 0)) || [[ $(wc -l <error.txt) -ne 1 ]] || ! grep -q TORVEXPY_LIBRARY_PATH error.txt; then
  echo "expected one line naming TORVEXPY_LIBRARY_PATH and a failure, got status $status:" >&2
  cat error.txt >&2
  exit 1
fi
echo "install checks passed"
