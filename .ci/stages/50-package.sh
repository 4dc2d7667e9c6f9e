#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Packaging: install into a staging tree (DESTDIR) and check what lands there,
# build and run a C consumer of the library and one of camellia_inspect
# through find_package, pkg-config and add_subdirectory, then hold the
# exported interface to the ABI baseline.
# Then the Debian packages: lintian, their dependencies, and an installation
# with dpkg into a root of its own, used as a client would.
# Every check runs; the stage fails if any of them did.
set -euo pipefail

root=$(pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The version as the header states it (the build reads it from there too).
version=$(sed -n 's/^#define CAMELLIA_VERSION_\(MAJOR\|MINOR\|PATCH\) \([0-9][0-9]*\)$/\2/p' include/camellia.h |
          paste -sd.)
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "50-package: no version in include/camellia.h" >&2; exit 1; }
IFS=. read -r major minor _ <<<"$version"
# A prefix that exists only under DESTDIR, and a libdir other than the
# default for it (the multiarch one, which find_package searches), so that no
# installed file can get away with assuming either.
prefix=/opt/camellia
libdir=lib/$(cc -print-multiarch)
stage=$work/stage
staged=$stage$prefix
moved=$work/moved
so=libcamellia.so

passed=0
failed=0
check() {
  local name=$1
  shift
  if "$@" </dev/null >"$work/log" 2>&1; then
    passed=$((passed + 1))
    echo "ok      $name"
  else
    failed=$((failed + 1))
    echo "FAILED  $name"
    sed 's/^/        /' "$work/log"
  fi
}
fails() { ! "$@"; }
# A step the checks depend on: its output is shown only if it fails, and then
# the stage stops.
step() {
  if ! "$@" </dev/null >"$work/log" 2>&1; then
    cat "$work/log"
    echo "FAILED  $*"
    exit 1
  fi
}

# The files under $1, one a line, symbolic links as "path -> target".
listing() {
  (cd "$1" && find . -type f -printf '%P\n' -o -type l -printf '%P -> %l\n' | sort)
}
expect_listing() { diff -u <(printf '%s\n' "${@:2}" | sort) <(listing "$1"); }
soname_is() { readelf -d "$1" | grep -F "Library soname: [$2]"; }
no_build_paths() { ! grep -rlF -e "$work" -e "$root" "$1"; }

configure() { cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=Release "${@:3}"; }
build_and_run() { cmake --build "$1" && "$1/consumer" && "$1/inspect_consumer"; }

# pkg-config for the tree under prefix $1, staged under sysroot $2 (or not).
pc() {
  PKG_CONFIG_PATH="$1/$libdir/pkgconfig" PKG_CONFIG_SYSROOT_DIR="$2" pkg-config "${@:3}" camellia
}
pc_inspect() {
  PKG_CONFIG_PATH="$1/$libdir/pkgconfig" PKG_CONFIG_SYSROOT_DIR="$2" pkg-config "${@:3}" camellia-inspect camellia
}
pc_is() { test "$(pc "$1" "$2" "$3")" = "$4"; }
# The plain compiler line a Makefile would use.
pc_cc() {
  # shellcheck disable=SC2046
  cc -std=c99 -Wall -Werror tests/consumer/consumer.c $(pc "$1" "$2" --cflags --libs) -o "$3" &&
    LD_LIBRARY_PATH="$2$(pc "$1" "" --variable=libdir)" "$3" &&
    cc -std=c99 -Wall -Werror tests/consumer/inspect_consumer.c $(pc_inspect "$1" "$2" --cflags --libs) \
      -o "$3-inspect" &&
    LD_LIBRARY_PATH="$2$(pc "$1" "" --variable=libdir)" "$3-inspect"
}
pc_cmake() (
  export PKG_CONFIG_PATH="$staged/$libdir/pkgconfig" PKG_CONFIG_SYSROOT_DIR="$stage"
  configure tests/consumer/pkg-config "$1" && build_and_run "$1"
)
find_package_at() { configure tests/consumer/find-package "$1" -DCMAKE_PREFIX_PATH="$staged" "${@:2}"; }

# -- install -------------------------------------------------------------------
step configure . "$work/build" -DCMAKE_INSTALL_PREFIX=$prefix -DCMAKE_INSTALL_LIBDIR="$libdir" \
  -DCAMELLIA_BUILD_TESTS=OFF -DCAMELLIA_BUILD_TOOL=OFF -DCAMELLIA_BUILD_BENCH=OFF --no-warn-unused-cli
step cmake --build "$work/build" -j"$(nproc)"
step env DESTDIR="$stage" cmake --install "$work/build"
step env DESTDIR="$work/runtime" cmake --install "$work/build" --component runtime
step cmake --install "$work/build" --prefix "$moved"

at=${prefix#/}/$libdir
man3=${prefix#/}/share/man/man3
man_links=()
for name in Camellia_Ekeygen Camellia_Encrypt Camellia_Decrypt Camellia_Feistel Camellia_FLlayer \
            ByteWord WordByte XorBlock SwapHalf RotBlock SBOX SIGMA KSFT1 KIDX1 KSFT2 KIDX2; do
  man_links+=("$man3/$name.3.gz -> camellia.3.gz")
done
check "install: staged files" expect_listing "$stage" \
  "${prefix#/}/include/camellia.h" \
  "${prefix#/}/include/camellia_inspect.h" \
  "$at/libcamellia_inspect.a" \
  "$at/pkgconfig/camellia-inspect.pc" \
  "$man3/camellia.3.gz" "${man_links[@]}" \
  "$at/$so -> $so.$major" \
  "$at/$so.$major -> $so.$version" \
  "$at/$so.$version" \
  "$at/cmake/camellia/camelliaConfig.cmake" \
  "$at/cmake/camellia/camelliaConfigVersion.cmake" \
  "$at/cmake/camellia/camelliaTargets.cmake" \
  "$at/cmake/camellia/camelliaTargets-release.cmake" \
  "$at/pkgconfig/camellia.pc"
check "install: runtime component" expect_listing "$work/runtime" \
  "$at/$so.$major -> $so.$version" \
  "$at/$so.$version"
check "install: SONAME $so.$major" soname_is "$staged/$libdir/$so.$version" "$so.$major"
check "install: no staging, source or build path inside" no_build_paths "$stage"

# -- pkg-config ----------------------------------------------------------------
check "pkg-config: prefix is the configured one" pc_is "$staged" "" --variable=prefix "$prefix"
check "pkg-config: prefix given at install time" pc_is "$moved" "" --variable=prefix "$moved"
check "pkg-config: version $version" pc_is "$staged" "" --modversion "$version"
check "pkg-config: cc, staged tree" pc_cc "$staged" "$stage" "$work/pc-staged"
check "pkg-config: cc, --prefix tree" pc_cc "$moved" "" "$work/pc-moved"
check "pkg-config: CMake pkg_check_modules" pc_cmake "$work/pc-cmake"

# -- find_package --------------------------------------------------------------
find_package_run() { find_package_at "$1" && build_and_run "$1"; }
check "find_package: build and run" find_package_run "$work/fp"
# SameMajorVersion: a request for the installed major version and no newer
# minor version is met, any other is not.
for row in "-:found" "$major:found" "$major.$minor:found" "$major.$((minor + 1)):rejected" \
           "$((major + 1)):rejected" "$((major - 1)):rejected"; do
  request=${row%%:*}
  request=${request#-}
  dir=$work/fp-${request:-any}
  case ${row#*:} in
    found) check "find_package: version '${request:-any}' found" \
             find_package_at "$dir" -DCAMELLIA_REQUEST="$request" ;;
    rejected) check "find_package: version '$request' rejected" \
             fails find_package_at "$dir" -DCAMELLIA_REQUEST="$request" ;;
  esac
done

# -- add_subdirectory ----------------------------------------------------------
add_subdirectory() { configure tests/consumer/subdirectory "$1" && build_and_run "$1"; }
check "add_subdirectory: build and run" add_subdirectory "$work/sub"

# -- ABI -----------------------------------------------------------------------
check "abi: matches abi/libcamellia.abi" env CAMELLIA_ABI_BUILD_DIR="$work/abi" abi/abi.sh check

# -- Debian packages -----------------------------------------------------------
step packaging/build-deb.sh "$work/deb"
debs=("$work"/deb/*.deb)
# The packaged library's code passes the disassembly check, with the planted
# controls compiled by the same compiler and Debian flags. The check reads
# the build tree's library, which has the local names the package's stripped
# copy lacks; the two must hold the same code.
static_check() {
  local flags
  # build-deb.sh's flags, and the library's own options (CMakeLists.txt).
  flags=$(export DEB_BUILD_MAINT_OPTIONS=hardening=+all
          echo "$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get LDFLAGS)")
  # shellcheck disable=SC2086
  cc $flags -fno-semantic-interposition -fPIC -shared -Wl,-Bsymbolic tests/ct/planted_controls.c \
     -o "$work/planted_controls.so" &&
    python3 tests/ct/check_secret_flow.py objdump "$work/deb/$so.$version" "$work/planted_controls.so" &&
    dpkg-deb -x "$(deb "libcamellia$major")" "$work/deb-runtime" &&
    cmp <(objcopy -O binary --only-section=.text "$work/deb/$so.$version" /dev/stdout) \
        <(objcopy -O binary --only-section=.text "$work/deb-runtime/usr/$libdir/$so.$version" /dev/stdout)
}
deb() { echo "$work/deb/$1_${version}_$(dpkg --print-architecture).deb"; }
runtime=libcamellia$major
check "deb: three packages" test "${#debs[@]}" -eq 3 -a -f "$(deb $runtime)" \
  -a -f "$(deb libcamellia-dev)" -a -f "$(deb camellia-tool)"
check "deb: the library passes the disassembly check (same code as packaged)" static_check
check "deb: lintian, no error and no warning" lintian --fail-on error,warning "${debs[@]}"
depends_on_runtime() { dpkg-deb -f "$(deb "$1")" Depends | grep -F "$runtime (= $version)"; }
check "deb: libcamellia-dev depends on $runtime (= $version)" depends_on_runtime libcamellia-dev
check "deb: camellia-tool depends on $runtime (= $version)" depends_on_runtime camellia-tool
multi_arch_is() { test "$(dpkg-deb -f "$(deb "$1")" Multi-Arch)" = "$2"; }
check "deb: $runtime is Multi-Arch: same" multi_arch_is "$runtime" same
check "deb: libcamellia-dev is Multi-Arch: same" multi_arch_is libcamellia-dev same
check "deb: camellia-tool is not Multi-Arch (dpkg: no)" multi_arch_is camellia-tool no

# An empty dpkg database of its own: the host's installed files are left alone.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
step dpkg --root="$root" --force-depends -i "${debs[@]}"
lib=$root/usr/$libdir
installed_find_package() (
  export LD_LIBRARY_PATH=$lib
  configure tests/consumer/find-package "$1" -DCMAKE_PREFIX_PATH="$root/usr" && build_and_run "$1"
)
check "deb: installed, consumer through find_package" installed_find_package "$work/deb-fp"
check "deb: installed, consumer through pkg-config" pc_cc "$root/usr" "$root" "$work/deb-pc"
symbols_match() {
  dpkg-gensymbols -c4 -p"$runtime" -v"$version" -Ipackaging/symbols \
    -e"$lib/$so.$version" -O/dev/null &&
    diff -u tests/exports.txt <(sed -n 's/^ \([^@]*\)@Base .*/\1/p' packaging/symbols | sort)
}
check "deb: symbols file is the library's exports" symbols_match
# The copyright file as installed, through Debian's parser of the format; the
# same file with a blank line after its License field (a paragraph break
# inside the licence text) must be refused, or the parser checks nothing.
# The parser (python3-debian) belongs to Debian's own interpreter, which
# another python3 earlier on PATH (pyenv, a virtual environment) does not
# see; without it the refusal below would pass for the wrong reason.
debian_python=/usr/bin/python3
step "$debian_python" -c 'import debian.copyright'
for package in "$runtime" libcamellia-dev camellia-tool; do
  check "deb: $package copyright is machine-readable" \
    "$debian_python" packaging/check-copyright.py "$root/usr/share/doc/$package/copyright" LICENSE
done
# The README, the users' guide, is each package's documentation, as written.
for package in "$runtime" libcamellia-dev camellia-tool; do
  check "deb: $package documents itself with the README" \
    cmp README.md <(gzip -dc "$root/usr/share/doc/$package/README.md.gz")
done
sed '/^License: /a\\' "$root/usr/share/doc/$runtime/copyright" >"$work/copyright-broken"
check "deb: copyright check refuses a blank line in the licence" \
  fails "$debian_python" packaging/check-copyright.py "$work/copyright-broken" LICENSE
no_rpath_needs_soname() {
  readelf -d "$root/usr/bin/camellia-tool" >"$work/dynamic" &&
    ! grep -E 'RPATH|RUNPATH' "$work/dynamic" && grep -F "Shared library: [$so.$major]" "$work/dynamic"
}
check "deb: camellia-tool without RPATH, needs $so.$major" no_rpath_needs_soname
check "deb: camellia-tool runs the RFC 3713 examples" env LD_LIBRARY_PATH="$lib" "$root/usr/bin/camellia-tool"
names_installed_library() {
  LD_LIBRARY_PATH="$lib" "$root/usr/bin/camellia-tool" --version >"$work/version" &&
    grep -Fx "library: $lib/$so.$version (version $version)" "$work/version"
}
check "deb: camellia-tool --version names the installed library" names_installed_library
man_finds() { test "$(man -M "$root/usr/share/man" -w "${@:2}")" = "$root/usr/share/man/$1"; }
check "deb: man -w camellia-tool" man_finds man1/camellia-tool.1.gz camellia-tool
check "deb: man -w 3 camellia" man_finds man3/camellia.3.gz 3 camellia
check "deb: man -w Camellia_Encrypt" man_finds man3/camellia.3.gz Camellia_Encrypt
check "deb: man -w SBOX" man_finds man3/camellia.3.gz SBOX

echo "package: $passed passed, $failed failed"
((failed == 0))
