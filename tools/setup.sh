#!/usr/bin/env bash
# Shared set-up of ./play and ./check: install the Debian packages that are missing, then
# configure and build in the given folder. Sourced, not run.
ZEL_PACKAGES=(cmake g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev libsdl2-dev
  libsdl2-image-dev libsndfile1-dev libopenmpt-dev libsoxr-dev libsamplerate0-dev libkissfft-dev
  libfreetype-dev libfontconfig-dev fonts-liberation2 ffmpeg xvfb xauth xfonts-base x11-utils xdotool
  clang libclang-rt-14-dev)

zel_install_packages() {
  local missing=() p
  for p in "${ZEL_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing missing packages: ${missing[*]}" >&2
  local apt=(apt-get install -y --no-install-recommends "${missing[@]}")
  if [ "$(id -u)" -eq 0 ]; then
    apt-get update -qq >/dev/null 2>&1 || true
    DEBIAN_FRONTEND=noninteractive "${apt[@]}" >/dev/null || { echo "apt-get failed; run: ${apt[*]}" >&2; return 1; }
  elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
    sudo apt-get update -qq >/dev/null 2>&1 || true
    sudo DEBIAN_FRONTEND=noninteractive "${apt[@]}" >/dev/null || { echo "apt-get failed; run: sudo ${apt[*]}" >&2; return 1; }
  else
    echo "Some packages are missing. Run this once, then try again:" >&2
    echo "  sudo ${apt[*]}" >&2
    return 1
  fi
}

# zel_build <dir> <build type> [extra cmake args...]
zel_build() {
  local dir=$1 type=$2; shift 2
  local jobs; jobs=$(nproc 2>/dev/null || echo 2)
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE="$type" "$@" >/dev/null || return 1
  fi
  local rc
  cmake --build "$dir" -j "$jobs" > "$dir/build.log" 2>&1
  rc=$?
  grep -v -E '^\[ *[0-9]+%\]|^-- |Built target|Consolidate compiler|^gmake' "$dir/build.log" >&2
  return $rc
}
