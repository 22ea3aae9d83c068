#!/bin/bash
# Installs the Debian packages that Quillon needs, and only those that are
# missing. Runs as root, or through sudo.
#
#   tools/install-deps.sh native    the inner loop: the core and its unit
#                                   tests, built and run natively
#   tools/install-deps.sh example   what tools/example.sh needs: build
#                                   Quillon.exe and run it under Wine
#   tools/install-deps.sh example32 the same for the 32-bit Quillon.exe
#                                   (tools/example.sh --win32)
#   tools/install-deps.sh package   both, and what tools/package.sh adds
#                                   (Python, which writes the zips)
#   tools/install-deps.sh           everything: every build and every test
#
# The 32-bit route also needs Debian's 32-bit Wine unpacked into a private
# root and qemu registered for i386 programs: tools/install-wine32.sh, run
# last, when the route is asked for.
set -euo pipefail

example=(
  cmake make                                 # the build
  g++-mingw-w64-x86-64                       # Quillon.exe and the Windows tools
  wine64                                     # run under Wine
)
example32=(
  "${example[@]}"
  g++-mingw-w64-i686                         # the 32-bit Quillon.exe
  qemu-user-static                           # runs 32-bit Wine's i386 code
  libz-mingw-w64                             # a zlib1.dll for 32-bit Wine
  python3                                    # tests/wine/watch.py
)
package=("${example32[@]}" python3)
native=(cmake make g++ googletest python3)
all=(
  "${package[@]}"
  g++ googletest                             # native build, unit tests
  clang libclang-rt-14-dev                   # sanitizers and fuzzing
  libbenchmark-dev valgrind                  # benchmarks
  locales                                    # ja_JP for the code page 932 test
)

case "${1:-all}" in
  native) packages=("${native[@]}") ;;
  example) packages=("${example[@]}") ;;
  example32) packages=("${example32[@]}") ;;
  package) packages=("${package[@]}") ;;
  all) packages=("${all[@]}") ;;
  *) echo "usage: $0 [native|example|example32|package|all]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ $status == "install ok installed" ]] || missing+=("$p")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y -q "${missing[@]}" </dev/null
fi

if [[ ${1:-all} != example && ${1:-all} != native ]]; then
  "$(dirname "$0")/install-wine32.sh"
fi
