#!/bin/sh
# Checks a man page as its readers' tools see it: mandoc's lint finds nothing, lexgrog finds the
# whatis line, and man renders it without a warning.
set -eu
page=$1
mandoc -T lint "$page"
lexgrog "$page" >/dev/null
warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
    echo "$warnings" >&2
    exit 1
fi
