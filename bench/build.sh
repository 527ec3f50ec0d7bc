# build_bench TARGET...: installs the benchmarks' packages, configures the
# optimised `bench` preset (its card root is a scratch folder in the build
# tree) and builds TARGET...; sets $root (the project) and $build (the bench
# build folder) and leaves the shell in the project. Sourced by the
# benchmark scripts.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build/bench

build_bench() {
  cd "$root"
  bash scripts/install-deps.sh bench
  cmake --preset bench >/dev/null
  cmake --build --preset bench --target "$@" >/dev/null
}
