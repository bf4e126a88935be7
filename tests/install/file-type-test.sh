#!/usr/bin/env bash
# The desktop entry validates, and the .g file type is told by the file's identity bytes: our
# application id inside an SQLite header decides whatever the name, a .g file of another kind is
# left to that kind, and a plain SQLite file is not ours. Opening one of our files as a file
# manager does starts the viewer on it.
# Usage: file-type-test.sh DESKTOP_DIR WORK_DIR.  Exits 77 (skipped) without the tools it needs.
set -euo pipefail
desktop_dir=$1
work=$2

for tool in update-mime-database update-desktop-database desktop-file-validate gio sqlite3; do
    if ! command -v "$tool" >/dev/null; then
        echo "skipped: $tool is not installed" >&2
        exit 77
    fi
done
if [ ! -f /usr/share/mime/packages/freedesktop.org.xml ]; then
    echo "skipped: shared-mime-info's freedesktop.org.xml is not installed" >&2
    exit 77
fi

desktop-file-validate "$desktop_dir/ostrel-gui.desktop"

rm -rf "$work"
mime="$work/share/mime"
mkdir -p "$mime/packages" "$work/files" "$work/share/applications" "$work/bin"
cp /usr/share/mime/packages/freedesktop.org.xml "$desktop_dir/ostrel-gui.xml" "$mime/packages/"
# Another program that claims *.g for text files of its own, at the default weight.
cat >"$mime/packages/other-g.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<mime-info xmlns="http://www.freedesktop.org/standards/shared-mime-info">
  <mime-type type="text/x-other-g">
    <comment>another program's .g text</comment>
    <sub-class-of type="text/plain"/>
    <glob pattern="*.g"/>
  </mime-type>
</mime-info>
XML
update-mime-database "$mime"
cp "$desktop_dir/ostrel-gui.desktop" "$work/share/applications/"
update-desktop-database "$work/share/applications"
# Stands in for the viewer: records the arguments it was started with.
printf '#!/bin/sh\nprintf "%%s\\n" "$@" >"%s/opened"\n' "$work" >"$work/bin/OSTREL-GUI"
chmod +x "$work/bin/OSTREL-GUI"

# Only this test's data and configuration, none of the user's or the machine's.
desktop() {
    env -i HOME="$work" PATH="$work/bin:/usr/bin:/bin" XDG_DATA_DIRS="$work/share" \
        XDG_DATA_HOME="$work/none" XDG_CONFIG_HOME="$work/none" XDG_CONFIG_DIRS="$work/none" "$@"
}

cd "$work/files"
sqlite3 ours.g 'PRAGMA application_id = 1330861127; CREATE TABLE object(id INTEGER);'
cp ours.g ours.db
cp ours.g ours-no-extension
sqlite3 plain-sqlite 'CREATE TABLE t(x);'
# "OSTG" inside the file but not at offset 68: the user version field at offset 60 instead.
sqlite3 wrong-offset 'PRAGMA user_version = 1330861127; CREATE TABLE t(x);'
printf 'grammar rule : "a" ;\n' >other.g

failures=0
while read -r file expected; do
    got=$(desktop gio info -a standard::content-type "$file" 2>/dev/null |
        sed -n 's/^ *standard::content-type: //p')
    if [ "$got" = "$expected" ]; then
        echo "ok   $file: $got"
    else
        echo "FAIL $file: $got, expected $expected"
        failures=$((failures + 1))
    fi
done <<'CASES'
ours.g application/x-ostrel-geometry
ours.db application/x-ostrel-geometry
ours-no-extension application/x-ostrel-geometry
plain-sqlite application/vnd.sqlite3
wrong-offset application/vnd.sqlite3
other.g text/x-other-g
CASES

# A file manager opens the file with the type's default application, here the viewer.
cp ours.g "$work/files/my model.g"
rm -f "$work/opened"
desktop gio open "$work/files/my model.g"
for _ in 1 2 3 4 5 6 7 8 9 10; do
    [ -s "$work/opened" ] && break
    sleep 0.2
done
if [ "$(cat "$work/opened" 2>/dev/null)" = "$work/files/my model.g" ]; then
    echo "ok   opening 'my model.g' starts OSTREL-GUI with its path"
else
    echo "FAIL opening 'my model.g' started OSTREL-GUI with: $(cat "$work/opened" 2>/dev/null)"
    failures=$((failures + 1))
fi
[ "$failures" -eq 0 ]
