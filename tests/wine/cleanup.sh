#!/bin/bash
# Stops the persistent wineserver of the build's prefix.
wine_run=$1
export WINEPREFIX=$(sed -n 's/^export WINEPREFIX=//p' "$wine_run")
/usr/lib/wine/wineserver -k </dev/null >/dev/null 2>&1 || true
echo "wineserver stopped"
