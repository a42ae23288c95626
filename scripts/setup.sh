#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tools and the tests need. Idempotent: asks apt
# only for what is missing. Usage: scripts/setup.sh [build|test]
set -euo pipefail

what=${1:-test}

build_packages=(build-essential cmake ninja-build pkg-config libsndfile1-dev libx11-dev
                libstb-dev libgtest-dev libbenchmark-dev)
test_packages=(clang-format)

packages=("${build_packages[@]}")
[ "$what" = test ] && packages+=("${test_packages[@]}")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
