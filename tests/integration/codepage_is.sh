#!/bin/sh
# Checks the ANSI code page a Windows kfx tool sees before tests rely on it.
#   codepage_is.sh PAGE COMMAND...   runs `COMMAND... codepage`
set -u
want=$1
shift
page=$("$@" codepage | tr -d '\r')
[ "$page" = "$want" ] || { echo "the tool reads file names in code page '$page', not $want"; exit 1; }
