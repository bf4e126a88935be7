# The Debian package, made by `cpack` in the build directory. Its Depends line comes from
# dpkg-shlibdeps, so it names exactly the runtime packages the programs link against.
set(OSTREL_PACKAGE_MAINTAINER "OSTREL-GUI developers <ostrel-gui@users.noreply.invalid>"
    CACHE STRING "Maintainer named in the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ostrel-gui)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "OSTREL-GUI developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer and ray tracer for OSTREL geometry databases")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${OSTREL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Building against the static library also needs SQLite's development files and pkg-config.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libsqlite3-dev, pkgconf")
# The long description under the summary; CPack indents it and marks the empty line as Debian's
# control format wants.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "OSTREL-GUI opens a .g geometry database (an SQLite file of CSG solids and
triangle meshes), lists its top-level objects and ray-traces the chosen one
into a shaded picture from a camera typed into its side panel.

The package also holds ostrel-render, which renders the same pictures to PNG
without a screen, ostrel-g, which creates, imports into and inspects
databases, and the static geometry library libostrelgeom with its headers,
CMake package and pkg-config file, plus example databases.")

include(CPack)
