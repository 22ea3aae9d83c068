#!/bin/bash
# Installs the Debian packages that Quillon needs, and only those that are
# missing. Runs as root, or through sudo.
#
#   tools/install-deps.sh example   what tools/example.sh needs: build
#                                   Quillon.exe and run it under Wine
#   tools/install-deps.sh package   the same, and what tools/package.sh
#                                   adds (Python, which writes the zip)
#   tools/install-deps.sh           everything: every build and every test
set -euo pipefail

example=(
  cmake make                                 # the build
  g++-mingw-w64-x86-64                       # Quillon.exe and the Windows tools
  wine64                                     # run under Wine
)
package=("${example[@]}" python3)
all=(
  "${package[@]}"
  g++ googletest                             # native build, unit tests
  clang libclang-rt-14-dev                   # sanitizers and fuzzing
  libbenchmark-dev valgrind                  # benchmarks
  locales                                    # ja_JP for the code page 932 test
)

case "${1:-all}" in
  example) packages=("${example[@]}") ;;
  package) packages=("${package[@]}") ;;
  all) packages=("${all[@]}") ;;
  *) echo "usage: $0 [example|package|all]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ $status == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q "${missing[@]}" </dev/null
