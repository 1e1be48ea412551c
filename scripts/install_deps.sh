#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing,
# then fetches the local Solr (solr/) into Maven's local repository once;
# later runs find it there and work offline.
set -euo pipefail
# Its last step, the launcher's build, takes the local Solr's settings.
source "$(dirname "$0")/lib/settings.sh"
solr_settings
packages=(cmake make g++ clang libclang-rt-14-dev libboost-dev nlohmann-json3-dev
          libcurl4-openssl-dev libdeflate-dev libgtest-dev libgmock-dev zlib1g-dev libssl-dev
          libxml2-dev libpugixml-dev libbenchmark-dev libyajl-dev python3
          openjdk-17-jdk-headless maven curl time valgrind strace procps)
missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null) || true
  [ "$status" = "install ok installed" ] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
fi

bash "$(dirname "$0")/solr_cluster.sh" build
