#!/bin/bash
# Installs the Debian packages that building and testing Quillon needs, and
# only those that are missing. Runs as root, or through sudo.
set -euo pipefail

packages=(
  cmake make g++ googletest python3          # native build and tests
  g++-mingw-w64-x86-64 wine64                # Quillon.exe, run under Wine
  clang libclang-rt-14-dev                   # sanitizers and fuzzing
  libbenchmark-dev valgrind                  # benchmarks
  locales                                    # ja_JP for the code page 932 test
)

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
