# What every configure step of a build tree takes, for scripts/build and scripts/release.
# kit_configure_args ROOT TARGET BUILDDIR — fills the array kit_args: generator, source and build
# folders, the target and its toolchain, and the shared compiler cache. False for an unknown target.
kit_configure_args() {
  local root=$1 target=$2 builddir=$3
  kit_args=(-G Ninja -S "$root" -B "$builddir" -DKIT_TARGET="$target")
  case "$target" in
    host) ;;
    win32|win64|linux32|fuzz) kit_args+=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-$target.cmake") ;;
    *) return 1 ;;
  esac
  if command -v ccache >/dev/null; then
    # Worktrees and CI clones of the same sources share one compiler cache.
    export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=1
    kit_args+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
}
