#!/usr/bin/env bash
# Builds the Debian package of a build tree with cpack and checks what it holds and what it
# depends on. Prints the package's path as its last line. A release tree without tests and
# benchmarks makes the smallest package build:
#   cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=Release -DOSTREL_BUILD_TESTS=OFF -DOSTREL_BUILD_BENCH=OFF
# Usage: packaging/check-deb.sh [BUILD_DIR]   (default: build)
set -euo pipefail
build=$(realpath "${1:-build}")
out="$build/deb"

if [ ! -f "$build/CPackConfig.cmake" ]; then
    echo "check-deb: $build is not a configured build tree (no CPackConfig.cmake)" >&2
    exit 1
fi
for tool in cpack dpkg-deb dpkg-shlibdeps; do
    if ! command -v "$tool" >/dev/null; then
        echo "check-deb: $tool is missing (Debian packages cmake, dpkg-dev)" >&2
        exit 1
    fi
done

# cpack builds what is out of date before it installs the tree into the package.
rm -rf "$out"
cpack --config "$build/CPackConfig.cmake" -B "$out" >"$out.log" 2>&1 || {
    cat "$out.log" >&2
    echo "check-deb: cpack failed" >&2
    exit 1
}
debs=("$out"/*.deb)
if [ "${#debs[@]}" -ne 1 ] || [ ! -f "${debs[0]}" ]; then
    echo "check-deb: expected one .deb in $out, found: ${debs[*]}" >&2
    exit 1
fi
deb=${debs[0]}

failures=0
fail() {
    echo "FAIL $*" >&2
    failures=$((failures + 1))
}

contents=$(dpkg-deb -c "$deb" | awk '{ print $NF }' | sed 's|^\./|/|')
expect_file() {
    if grep -qx -- "$1" <<<"$contents"; then
        echo "ok   $1"
    else
        fail "the package lacks $1"
    fi
}

programs=$(cat "$build/packaging/packaged-programs.txt")
for program in OSTREL-GUI ostrel-render ostrel-g; do
    if grep -qx "$program" <<<"$programs"; then
        expect_file "/usr/bin/$program"
        expect_file "/usr/share/man/man1/$program.1.gz"
        if [ "$program" = ostrel-render ]; then
            expect_file /usr/share/thumbnailers/ostrel-render.thumbnailer
        fi
    else
        echo "note $program is not built in $build, so it is not checked" >&2
    fi
done
for file in \
    /usr/lib/libostrelgeom.a \
    /usr/include/ostrel/ostrel.h \
    /usr/include/ostrel/database.h \
    /usr/include/ostrel/version.h \
    /usr/lib/cmake/OstrelGeom/OstrelGeomConfig.cmake \
    /usr/lib/cmake/OstrelGeom/OstrelGeomConfigVersion.cmake \
    /usr/lib/cmake/OstrelGeom/OstrelGeomTargets.cmake \
    /usr/lib/pkgconfig/ostrelgeom.pc \
    /usr/share/applications/ostrel-gui.desktop \
    /usr/share/icons/hicolor/scalable/apps/ostrel-gui.svg \
    /usr/share/mime/packages/ostrel-gui.xml; do
    expect_file "$file"
done
if ls "$build"/examples/*.g >/dev/null 2>&1; then
    expect_file /usr/share/ostrel-gui/examples/showcase.g
fi
# Nothing of the build machine or of private headers leaks in.
if grep -E '^/(work|home|tmp|root)|/usr/include/ostrel/.*/|/usr/local' <<<"$contents"; then
    fail "the package holds files outside its install tree (above)"
fi

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = ostrel-gui ] || fail "Package is '$(field Package)', not ostrel-gui"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ "$(field Section)" = graphics ] || fail "Section is '$(field Section)', not graphics"

depends=$(field Depends)
echo "Depends: $depends"
# Runtime packages the programs link against, as dpkg-shlibdeps finds them.
depends_names=$(sed 's/([^)]*)//g; s/[|,]/\n/g' <<<"$depends" | tr -d ' ')
expect_depends() {
    if grep -qxF -- "$1" <<<"$depends_names"; then
        echo "ok   depends on $1"
    else
        fail "Depends lacks $1"
    fi
}
expect_depends libc6
expect_depends libstdc++6
expect_depends libsqlite3-0
if grep -qx OSTREL-GUI <<<"$programs"; then
    expect_depends libqt5widgets5
    expect_depends libqt5gui5
    expect_depends libqt5core5a
fi
if grep -q -- '-dev$' <<<"$depends_names"; then
    fail "Depends names a development package"
fi

if [ "$failures" -ne 0 ]; then
    echo "check-deb: $failures failure(s) in $deb" >&2
    exit 1
fi
echo "check-deb: $deb is complete"
echo "$deb"
