#!/bin/bash
# Runs a command with Wine in code page 932 (Japanese Windows), as the
# end-to-end tests do (tests/e2e/quillon_e2e.py, japanese_locale):
#
#   japanese.sh LOCALE_FOLDER COMMAND...
#
# A private ja_JP.UTF-8 locale, made once in LOCALE_FOLDER, so that the
# system is not changed. Where it cannot be made (no locales package), the
# test is skipped (exit 77), except on CI, where every part must run.
set -u
folder=$1
shift
if [ ! -d "$folder/ja_JP.UTF-8" ]; then
  mkdir -p "$folder"
  localedef -i ja_JP -f UTF-8 "$folder/ja_JP.UTF-8" >/dev/null 2>&1
fi
if [ ! -d "$folder/ja_JP.UTF-8" ]; then
  echo "cannot make the ja_JP locale (the locales package), so no code" \
       "page 932 here" >&2
  case "${CI:-}" in true|1) exit 1 ;; esac
  exit 77
fi
unset LANG
export LOCPATH=$folder LC_ALL=ja_JP.UTF-8
exec "$@"
