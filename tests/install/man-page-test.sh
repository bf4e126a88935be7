#!/usr/bin/env bash
# A manual page is well-formed roff and tells the same options as the program's --help: every
# long option of the help (of the program and of each COMMAND given) is in the page, and every
# long option of the page is in the help.
# Usage: man-page-test.sh PROGRAM PAGE [COMMAND ...]
#   PROGRAM "-": a program without options of its own; its page is checked as roff alone.
set -euo pipefail
program=$1
page=$2
shift 2

if ! command -v groff >/dev/null; then
    echo "skipped: groff is not installed" >&2
    exit 77
fi
warnings=$(LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z "$page" 2>&1)
if [ -n "$warnings" ]; then
    echo "$page: roff warnings:" >&2
    echo "$warnings" >&2
    exit 1
fi

if [ "$program" = - ]; then
    echo "$page: well-formed"
    exit 0
fi

help=$("$program" --help)
for command in "$@"; do
    if ! command_help=$("$program" "$command" --help); then
        echo "$page documents '$command', but '$(basename "$program") $command --help' fails" >&2
        exit 1
    fi
    help+=$'\n'"$command_help"
done

options_of_help=$(grep -o -- '--[a-z][a-z0-9-]*' <<<"$help" | sort -u)
options_of_page=$(sed 's/\\-/-/g' "$page" | grep -o -- '--[a-z][a-z0-9-]*' | sort -u)
only_in_help=$(comm -23 <(echo "$options_of_help") <(echo "$options_of_page"))
only_in_page=$(comm -13 <(echo "$options_of_help") <(echo "$options_of_page"))
if [ -n "$only_in_help$only_in_page" ]; then
    [ -z "$only_in_help" ] || echo "in --help but not in $page:" $only_in_help >&2
    [ -z "$only_in_page" ] || echo "in $page but not in --help:" $only_in_page >&2
    exit 1
fi
echo "$page: $(wc -w <<<"$options_of_page") options, as in --help"
