#!/usr/bin/env bash
# installed_tree.sh CHECK: one check of the library as installed into the
# staging prefix STAGE from the build BUILD (the environment is set by
# CMakeLists.txt beside this file). Each check works in a folder of its own
# under WORK, so that they can run at once.
#   stage              installs the components "library" and "development"; their files
#   pkg_config_shared  builds two_colours.c with pkg-config and runs it
#   pkg_config_static  the same with libpigmo.a and pkg-config --static
#   cmake_package      builds the CMake project consumer/ with find_package(Pigmo)
#   exports            the shared library's soname and dynamic symbols
#   manual_example     the example of pigmo(3) built and run; every call documented
set -euo pipefail
check=$1
dir=$WORK/$check
fail() { echo "$check: $*" >&2; exit 1; }
c_flags=(-std=c99 -pedantic-errors -Wall -Wextra -Werror)
export PKG_CONFIG_PATH=$LIBDIR/pkgconfig

# The dynamic entries of a binary that name libpigmo.
needs_libpigmo() { readelf -d "$1" | grep 'NEEDED' | grep -o 'libpigmo[^]]*' || true; }
# Runs a program built against the shared library, which must be loaded from the staging tree.
run_shared() {
  local program=$1; shift
  local loaded
  loaded=$(LD_LIBRARY_PATH=$LIBDIR ldd "$program" | awk '$1 == "libpigmo.so.1" {print $3}')
  [ "$loaded" = "$LIBDIR/libpigmo.so.1" ] || fail "$program loads libpigmo.so.1 from '$loaded', not from $LIBDIR"
  LD_LIBRARY_PATH=$LIBDIR "$program" "$@"
}
run_static() {
  local program=$1; shift
  [ -z "$(needs_libpigmo "$program")" ] || fail "$program needs $(needs_libpigmo "$program")"
  "$program" "$@"
}
# The functions that pigmo.h declares, one a line, sorted.
declared_functions() { grep '^PIGMO_API' "$INCLUDEDIR/pigmo.h" | grep -o 'pigmo_[a-z_]*(' | tr -d '(' | LC_ALL=C sort; }

rm -rf "$dir"
mkdir -p "$dir"
case $check in
  stage)
    rm -rf "$STAGE"
    for component in library development; do
      "$CMAKE" --install "$BUILD" --prefix "$STAGE" --component "$component" > "$dir/install-$component.log"
    done
    for file in "$INCLUDEDIR/pigmo.h" "$LIBDIR/libpigmo.so.1.0.0" "$LIBDIR/libpigmo.a" "$LIBDIR/pkgconfig/pigmo.pc" \
      "$LIBDIR/cmake/Pigmo/PigmoConfig.cmake" "$LIBDIR/cmake/Pigmo/PigmoConfigVersion.cmake" \
      "$LIBDIR/cmake/Pigmo/PigmoTargets.cmake" "$LIBDIR/cmake/Pigmo/PigmoStaticTargets.cmake" \
      "$MANDIR/man3/pigmo.3.gz"; do
      [ -f "$file" ] && [ ! -L "$file" ] || fail "no file $file"
    done
    [ "$(readlink "$LIBDIR/libpigmo.so.1")" = libpigmo.so.1.0.0 ] || fail "libpigmo.so.1 is not a link to libpigmo.so.1.0.0"
    [ "$(readlink "$LIBDIR/libpigmo.so")" = libpigmo.so.1 ] || fail "libpigmo.so is not a link to libpigmo.so.1"
    for function in $(declared_functions); do
      [ "$(readlink "$MANDIR/man3/$function.3.gz")" = pigmo.3.gz ] || fail "no link $function(3) to pigmo(3)"
    done
    # The prefix is the one installed into, not the build's.
    [ "$(pkg-config --variable=prefix pigmo)" = "$STAGE" ] || fail "pigmo.pc's prefix is $(pkg-config --variable=prefix pigmo)"
    [ "$(pkg-config --modversion pigmo)" = 1.0.0 ] || fail "pigmo.pc's version is $(pkg-config --modversion pigmo)"
    ;;
  pkg_config_shared)
    cflags=$(pkg-config --cflags pigmo)
    libs=$(pkg-config --libs pigmo)
    # (pkg-config adds the flags of the private requirements' headers.)
    grep -q -- "^-I$INCLUDEDIR " <<<"$cflags " || fail "pkg-config --cflags gives '$cflags'"
    [ "$(echo $libs)" = "-L$LIBDIR -lpigmo" ] || fail "pkg-config --libs gives '$libs'"
    # shellcheck disable=SC2086 # the flags are words
    "$CC" "${c_flags[@]}" $cflags "$SOURCE/two_colours.c" $libs -o "$dir/two_colours"
    [ "$(needs_libpigmo "$dir/two_colours")" = libpigmo.so.1 ] || fail "two_colours does not need libpigmo.so.1"
    run_shared "$dir/two_colours"
    ;;
  pkg_config_static)
    # Where both libraries lie, -lpigmo is the shared one: name the archive.
    libs=$(pkg-config --static --libs pigmo | sed 's/-lpigmo /-l:libpigmo.a /')
    grep -q -- '-l:libpigmo.a' <<<"$libs" || fail "pkg-config --static --libs gives '$libs'"
    # shellcheck disable=SC2086
    "$CC" "${c_flags[@]}" $(pkg-config --static --cflags pigmo) "$SOURCE/two_colours.c" $libs -o "$dir/two_colours"
    run_static "$dir/two_colours"
    ;;
  cmake_package)
    "$CMAKE" -S "$SOURCE/consumer" -B "$dir" -G "$GENERATOR" -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$STAGE" \
      -DCMAKE_C_COMPILER="$CC" -DTWO_COLOURS_SOURCE="$SOURCE/two_colours.c" > "$dir/configure.log" ||
      { cat "$dir/configure.log"; fail "the project does not configure"; }
    found=$(sed -n 's/^Pigmo_DIR:PATH=//p' "$dir/CMakeCache.txt")
    [ "$found" = "$LIBDIR/cmake/Pigmo" ] || fail "find_package(Pigmo) found $found"
    "$CMAKE" --build "$dir" > "$dir/build.log" || { cat "$dir/build.log"; fail "the project does not build"; }
    run_shared "$dir/two_colours_shared"
    run_static "$dir/two_colours_static"
    ;;
  exports)
    library=$LIBDIR/libpigmo.so.1
    soname=$(readelf -d "$library" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
    [ "$soname" = libpigmo.so.1 ] || fail "the soname is '$soname'"
    # Every defined dynamic symbol is a function of pigmo.h, of version
    # PIGMO_1, and every function of pigmo.h is there; the version itself
    # is listed as an absolute symbol.
    nm -D --defined-only "$library" > "$dir/symbols"
    others=$(awk '!($2 == "T" && $3 ~ /^pigmo_[a-z_]+@@PIGMO_1$/) && !($2 == "A" && $3 == "PIGMO_1")' "$dir/symbols")
    [ -z "$others" ] || fail "exports other symbols: $others"
    exported=$(awk '$2 == "T" {sub(/@@.*/, "", $3); print $3}' "$dir/symbols" | LC_ALL=C sort)
    [ "$exported" = "$(declared_functions)" ] ||
      fail "exports differ from pigmo.h: $(diff <(declared_functions) <(echo "$exported") || true)"
    ;;
  manual_example)
    gunzip -c "$MANDIR/man3/pigmo.3.gz" > "$dir/pigmo.3"
    # The page's first example, unescaped from roff: \e is a backslash, \- a minus.
    awk '/^\.EX$/ {n++; next} /^\.EE$/ {if (n == 1) exit} n == 1' "$dir/pigmo.3" |
      sed -e 's/\\e/\\/g' -e 's/\\-/-/g' > "$dir/example.c"
    grep -q 'int main' "$dir/example.c" || fail "the first example is not a program"
    # shellcheck disable=SC2086
    "$CC" "${c_flags[@]}" $(pkg-config --cflags pigmo) "$dir/example.c" $(pkg-config --libs pigmo) -o "$dir/example"
    (cd "$dir" && run_shared ./example out.png > example.out)
    grep -Eq '^out\.png: [0-9]+ colours and the transparent one$' "$dir/example.out" ||
      fail "the example printed: $(cat "$dir/example.out")"
    [ "$(head -c 8 "$dir/out.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "out.png is no PNG"
    # Each call has its prototype in the synopsis and a paragraph of its own.
    for function in $(declared_functions); do
      grep -Eq "^\.BI? \"?[a-z_ *]*\\b$function\\(" "$dir/pigmo.3" || fail "$function is not in the synopsis"
      grep -Eq "^\.BR? $function( |$)" "$dir/pigmo.3" || fail "$function is not described"
    done
    ;;
  *)
    fail "no such check"
    ;;
esac
echo "$check: passed"
