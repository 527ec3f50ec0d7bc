#!/usr/bin/env bash
# Power-cut harness: runs the programs and libraries on an emulated handheld (arm64
# kernel, the card FAT32 or exFAT under the kernel's own drivers), records
# every write and flush that reaches the card, and checks the card as a power
# cut at each point of that record could have left it.
#
#   bash tests/powercut/run.sh            bounded slice (the test suite runs this)
#   bash tests/powercut/run.sh --full     every workload at full length, >= 1,000 states per file system
#   bash tests/powercut/run.sh --self-test
#                                         planted faults (a settings writer that writes in place,
#                                         databases whose syncs are dropped as synchronous=OFF does,
#                                         and one of a commit's syncs dropped alone: the record
#                                         count's, the database's, the end's) must each fail the check
#   bash tests/powercut/run.sh --soak     power cuts in a row: each boot starts from the card the
#                                         last boot's cut left (tests/powercut/soak.sh; --full:
#                                         seeds 1-4, 40 boots each; --seeds=1,2 --boots=<n>;
#                                         --plant=delete-session|sync-off: planted faults)
# Options: --fs=vfat,exfat  --seed=<n>
#          --workloads=settings,play,battery,run,carry,edit,report,growth,battery-handle,bigmerge,repair,oldcard,oldcard-hot
#          --jobs=2 (the file systems side by side, one emulator each)
#          --max-states=<n> (the checker's cap on states of every run; 0: none)
#          POWERCUT_WORK=<dir>, POWERCUT_GUEST_BUILD=<dir>: another work folder and guest build
#          (build/powercut, build/powercut-guest), to run beside another run
#
# Needs qemu-system-arm, cpio, dosfstools, exfatprogs, the aarch64 cross
# compiler and arm64 SQLite (the `test` packages of scripts/install-deps.sh),
# and apt access to Debian's arm64 packages: the kernel, busybox-static,
# dosfstools and exfatprogs are fetched with `apt-get download` into
# build/powercut/cache on first use.
# Results: build/powercut/results-<mode>/ (console logs, one line per crash state,
# summary.md). Exit status 1 when a state breaks a promise (durable,
# recoverable, whole, writable: see src/checker.h), or, with --self-test, when
# a planted fault goes unnoticed.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=${POWERCUT_WORK:-$source_dir/build/powercut}
guest_build=${POWERCUT_GUEST_BUILD:-$source_dir/build/powercut-guest}
cache=$work/cache

mode=ci
file_systems=vfat,exfat
workloads=settings,play,battery,run,carry,edit,report,growth,battery-handle,bigmerge,repair,oldcard,oldcard-hot
seed=1
jobs=1
states_cap=
soak=0 soak_seeds='' soak_boots='' soak_plant=''
for arg in "$@"; do
  case "$arg" in
    --full) mode=full ;;
    --ci) mode=ci ;;
    --self-test) mode=self-test ;;
    --fs=*) file_systems=${arg#*=} ;;
    --workloads=*) workloads=${arg#*=} ;;
    --seed=*) seed=${arg#*=} ;;
    --jobs=*) jobs=${arg#*=} ;;
    --max-states=*) states_cap=${arg#*=} ;;
    --soak) soak=1 ;;
    --seeds=*) soak_seeds=${arg#*=} ;;
    --boots=*) soak_boots=${arg#*=} ;;
    --plant=*) soak_plant=${arg#*=} ;;
    *) echo "unknown option $arg" >&2; exit 2 ;;
  esac
done
results=$work/results-$mode

# Card: a 40 MiB file system (FAT32 needs 65,525 clusters: 512-byte clusters
# here), followed by 16 MiB of spare sectors for the workload's step marks.
card_mib=40
marks_mib=16
fs_sectors=$((card_mib * 2048))

# Workload length and number of states per mode: rounds per workload, then the
# checker's cap on states, the most writes since a flush whose every subset
# it takes, and its random cache states where there are more.
rounds_of() {
  case "$mode:$1" in
    full:settings) echo 24 ;; full:play) echo 10 ;; full:battery) echo 10 ;; full:run) echo 6 ;; full:carry) echo 1 ;; full:report) echo 8 ;;
    full:growth) echo 120 ;; full:battery-handle) echo 12 ;;
    *:settings) echo 6 ;; *:play) echo 3 ;; *:battery) echo 3 ;; *:run) echo 2 ;; *:carry) echo 1 ;; *:report) echo 4 ;;
    *:growth) echo 24 ;; *:battery-handle) echo 5 ;; *:bigmerge|*:repair|*:oldcard|*:oldcard-hot|*:edit) echo 1 ;;
  esac
}
# The slice's cap per workload (--max-states=<n> sets one for all): a
# bigmerge state costs its check a merge of the large history again, a
# repair state a repair and a start and stop through the command, about 3 s
# each; growth's own calls are many, and its states at their returns fill
# most of its cap.
max_states() {
  if [ -n "$states_cap" ]; then echo "$states_cap"; return; fi
  case "$mode:$1" in
    full:*) echo 0 ;;
    self-test:growth) echo 300 ;;
    *:bigmerge|*:repair) echo 30 ;;
    *:oldcard|*:oldcard-hot) echo 20 ;;
    *:growth) echo 56 ;;
    *) echo 70 ;;
  esac
}
cache_per_epoch() { case "$mode" in full) echo 4 ;; *) echo 2 ;; esac; }
every_subset_up_to() { echo 4; }

say() { printf '[powercut] %s\n' "$*"; }
elapsed() { awk -v from="$1" -v to="$EPOCHREALTIME" 'BEGIN { printf "%.1f", to - from }'; }

build_guest_programs() {
  say "building the handheld's programs and the harness's (preset powercut-guest)"
  cmake --preset powercut-guest -B "$guest_build" >/dev/null
  cmake --build "$guest_build" -j2 >/dev/null
}

# Newest Debian 6.1 arm64 kernel that apt can download.
fetch_kernel() {
  local candidates pkg
  candidates=$(apt-cache search --names-only '^linux-image-6\.1\.0-[0-9]+-arm64$' | awk '{print $1}' | sort -V -r)
  for pkg in $candidates; do
    if apt-get download "$pkg:arm64" >/dev/null 2>&1; then
      return 0
    fi
  done
  echo "no linux-image-6.1.0-*-arm64 package could be downloaded (is arm64 added and apt-get update run?)" >&2
  return 1
}

fetch_packages() {
  if [ -f "$cache/ready" ]; then return; fi
  say "fetching the arm64 kernel, busybox-static, dosfstools and exfatprogs into $cache"
  rm -rf "$cache"
  mkdir -p "$cache/debs" "$cache/root"
  (
    cd "$cache/debs"
    fetch_kernel
    apt-get download busybox-static:arm64 dosfstools:arm64 exfatprogs:arm64 >/dev/null
  )
  for deb in "$cache"/debs/*.deb; do dpkg-deb -x "$deb" "$cache/root"; done
  touch "$cache/ready"
}

# Copies an arm64 program's shared libraries (found on this machine's
# multiarch folders) into the initramfs, recursively.
copy_needed_libraries() {
  local binary=$1 root=$2 lib found
  for lib in $(readelf -d "$binary" 2>/dev/null | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p'); do
    [ -e "$root/lib/aarch64-linux-gnu/$lib" ] && continue
    case "$lib" in libplayactivity.so|libbatterylog.so) continue ;; esac
    found=
    for dir in /lib/aarch64-linux-gnu /usr/lib/aarch64-linux-gnu; do
      if [ -e "$dir/$lib" ]; then found=$dir/$lib; break; fi
    done
    if [ -z "$found" ]; then echo "missing arm64 library $lib for $binary" >&2; return 1; fi
    cp -L "$found" "$root/lib/aarch64-linux-gnu/$lib"
    copy_needed_libraries "$found" "$root"
  done
}

build_initramfs() {
  local root=$work/initramfs modules kernel_release program
  say "building the initramfs"
  rm -rf "$root"
  mkdir -p "$root"/{bin,sbin,etc,proc,sys,dev,tmp,mnt/SDCARD,lib/modules,lib/aarch64-linux-gnu,usr/bin,usr/lib,usr/libexec/powercut}
  cp "$cache/root/bin/busybox" "$root/bin/busybox"
  cp "$source_dir/tests/powercut/guest/init" "$root/init"
  touch "$root/etc/powercut-guest"
  kernel_release=$(ls "$cache/root/lib/modules")
  modules=$cache/root/lib/modules/$kernel_release/kernel
  cp "$modules"/drivers/virtio/virtio_mmio.ko "$modules"/drivers/block/virtio_blk.ko \
     "$modules"/drivers/block/loop.ko "$modules"/fs/fat/fat.ko "$modules"/fs/fat/vfat.ko \
     "$modules"/fs/exfat/exfat.ko "$modules"/fs/nls/nls_cp437.ko "$modules"/fs/nls/nls_ascii.ko \
     "$modules"/fs/nls/nls_utf8.ko "$root/lib/modules/"
  cp "$cache/root/sbin/fsck.fat" "$root/sbin/fsck.vfat"
  cp "$cache/root/usr/sbin/fsck.exfat" "$root/sbin/fsck.exfat"
  cp "$guest_build/quoril/quoril" "$root/usr/bin/quoril"
  cp "$guest_build/playactivity/cli/playactivity" "$root/usr/bin/playactivity"
  cp "$guest_build/playactivity/libplayactivity.so" "$guest_build/batterylog/libbatterylog.so" "$root/usr/lib/"
  cp "$guest_build"/tests/powercut/powercut_{settings,play,battery,run,carry,report,repair} \
     "$guest_build"/tests/powercut/libpowercut_{sync_off,drop_count,drop_database,drop_end}.so \
     "$root/usr/libexec/powercut/"
  cp "$guest_build/tests/powercut/powercut_soak" "$root/usr/libexec/powercut/"
  # Programs that serve more workloads, under their names.
  ln -s powercut_play "$root/usr/libexec/powercut/powercut_growth"
  ln -s powercut_battery "$root/usr/libexec/powercut/powercut_battery-handle"
  ln -s powercut_carry "$root/usr/libexec/powercut/powercut_bigmerge"
  ln -s powercut_carry "$root/usr/libexec/powercut/powercut_edit"
  ln -s powercut_carry "$root/usr/libexec/powercut/powercut_oldcard"
  ln -s powercut_carry "$root/usr/libexec/powercut/powercut_oldcard-hot"
  cp -L /lib/ld-linux-aarch64.so.1 "$root/lib/ld-linux-aarch64.so.1"
  for program in "$root"/usr/bin/* "$root"/usr/lib/*.so "$root"/usr/libexec/powercut/* "$root"/sbin/fsck.*; do
    copy_needed_libraries "$program" "$root"
  done
  (cd "$root" && find . | cpio -o -H newc --quiet) > "$work/initramfs.cpio"
}

kernel_image() { ls "$cache"/root/boot/vmlinuz-* | head -n 1; }

# Runs the emulated handheld once; its console goes to $1.
boot_handheld() {
  local console=$1 append=$2
  shift 2
  timeout 3600 qemu-system-aarch64 -M virt -cpu cortex-a53 -m 1024 -nographic -nic none -no-reboot \
    -kernel "$(kernel_image)" -initrd "$work/initramfs.cpio" \
    -append "console=ttyAMA0 quiet panic=-1 $append" "$@" > "$console" 2>&1 < /dev/null || true
}

# Runs the emulated handheld once with `card` as its card, every write and
# flush that reaches the card logged in order to `log` (a write-back cache,
# as a card has); further disks after the kernel command line.
boot_recorded() {
  local console=$1 append=$2 card=$3 log=$4
  shift 4
  boot_handheld "$console" "$append" \
    -blockdev driver=file,node-name=card,filename="$card" \
    -blockdev driver=file,node-name=cardlog,filename="$log" \
    -blockdev driver=blklogwrites,node-name=recorded,file=card,log=cardlog,log-sector-size=512 \
    -device virtio-blk-device,drive=recorded,write-cache=on "$@"
}

make_card() {
  local fs=$1 image=$2
  rm -f "$image"
  if [ "$fs" = vfat ]; then
    mkfs.vfat -F 32 -S 512 -s 1 -n CARD -C "$image" $((card_mib * 1024)) >/dev/null
  else
    truncate -s ${card_mib}M "$image"
    mkfs.exfat -L CARD "$image" >/dev/null
  fi
  truncate -s $((card_mib + marks_mib))M "$image"
}

# A check boot stops after this many seconds of checking and the next boot
# goes on from the state it names (PCMORE), so that no boot reaches the
# emulator's one-hour limit. PIECE_SECONDS=<n> sets it for any mode (to see
# the pieces at work on a short run).
piece_seconds() {
  if [ -n "${PIECE_SECONDS:-}" ]; then echo "$PIECE_SECONDS"; return; fi
  case "$mode" in full) echo 2700 ;; *) echo 0 ;; esac
}

# One PCSUM line of the pieces' PCSUM lines: counts added ("a/b" part by
# part, "kind:n,..." kind by kind), fs and wl from the first.
merge_sums() {
  awk '
    { for (i = 2; i <= NF; ++i) {
        split($i, kv, "="); k = kv[1]; v = substr($i, length(k) + 2)
        if (!(k in seen)) { seen[k] = 1; order[++fields] = k }
        if (k == "fs" || k == "wl") { if (!(k in text)) text[k] = v; continue }
        if (k == "read_only_by") {
          if (v == "-") continue
          n = split(v, parts, ",")
          for (j = 1; j <= n; ++j) { split(parts[j], kc, ":"); if (!(kc[1] in byKind)) kinds[++kindCount] = kc[1]; byKind[kc[1]] += kc[2] }
          continue
        }
        if (index(v, "/") > 0) { split(v, ab, "/"); first[k] += ab[1]; second[k] += ab[2]; pair[k] = 1; continue }
        sum[k] += v
      } }
    END {
      line = "PCSUM"
      for (f = 1; f <= fields; ++f) {
        k = order[f]
        if (k == "fs" || k == "wl") value = text[k]
        else if (k == "read_only_by") {
          value = ""
          for (j = 1; j <= kindCount; ++j) value = value (j > 1 ? "," : "") kinds[j] ":" byKind[kinds[j]]
          if (value == "") value = "-"
        }
        else if (k in pair) value = first[k] "/" second[k]
        else if (k == "check_seconds") value = sprintf("%.1f", sum[k])
        else value = sum[k]
        line = line " " k "=" value
      }
      print line
    }'
}

# Checks a recording's crash states, in as many boots as its pieces take;
# the pieces' consoles follow one another in check.console, which ends with
# one PCSUM line for the whole check.
check_in_pieces() {
  local run=$1 fs=$2 workload=$3 from=0 piece=0 next
  : > "$run/check.console"
  while :; do
    boot_handheld "$run/check-piece.console" \
      "pc.mode=check pc.fs=$fs pc.workload=$workload pc.sectors=$fs_sectors pc.args=--max-states=$(max_states "$workload"),--cache-per-epoch=$(cache_per_epoch),--every-subset-up-to=$(every_subset_up_to),--seed=$seed,--show-fsck=${SHOW_FSCK:-0},--from-state=$from,--piece-seconds=$(piece_seconds)" \
      -drive file="$run/base.img",format=raw,if=none,id=base,readonly=on -device virtio-blk-device,drive=base \
      -drive file="$run/card.log",format=raw,if=none,id=log,readonly=on -device virtio-blk-device,drive=log
    # Each piece prints the calls' costs again: the first piece's stand.
    if [ "$piece" -eq 0 ]; then
      cat "$run/check-piece.console" >> "$run/check.console"
    else
      grep -v '^PCCOST ' "$run/check-piece.console" >> "$run/check.console" || true
    fi
    # Every piece ends with its own sum; one that does not stopped short.
    grep -q '^PCSUM ' "$run/check-piece.console" || { rm -f "$run/check-piece.console"; return 1; }
    piece=$((piece + 1))
    next=$(sed -n 's/^PCMORE next=\([0-9]*\).*/\1/p' "$run/check-piece.console" | tail -n 1)
    # A piece that names no next state, or makes no progress, ends the check.
    if [ -z "$next" ] || [ "$next" -le "$from" ]; then break; fi
    from=$next
  done
  rm -f "$run/check-piece.console"
  if [ "$piece" -gt 1 ] && grep -q '^PCSUM ' "$run/check.console"; then
    local merged
    merged=$(grep '^PCSUM ' "$run/check.console" | merge_sums)
    sed -i 's/^PCSUM /PCPIECE /' "$run/check.console"
    echo "$merged" >> "$run/check.console"
    say "$fs/$workload checked in $piece boots"
  fi
}

# Records one workload on a fresh card and checks its crash states.
run_workload() {
  local fs=$1 workload=$2 variant=$3 args=$4 preload=${5:-}
  local run=$results/$fs-$workload$variant started
  mkdir -p "$run"
  make_card "$fs" "$run/base.img"
  cp --sparse=always "$run/base.img" "$run/card.img"
  : > "$run/card.log"
  started=$EPOCHREALTIME
  boot_recorded "$run/record.console" \
    "pc.mode=record pc.fs=$fs pc.workload=$workload pc.sectors=$fs_sectors pc.args=$args ${preload:+pc.preload=$preload}" \
    "$run/card.img" "$run/card.log"
  echo "record_seconds=$(elapsed "$started")" > "$run/times"
  if grep -q '^PCSKIP ' "$run/record.console"; then
    say "$fs/$workload$variant skipped: $(sed -n 's/^PCSKIP //p' "$run/record.console" | head -n 1)"
    return 0
  fi
  if ! grep -q 'PCEXIT status=0' "$run/record.console"; then
    say "recording $fs/$workload$variant failed; see $run/record.console"
    tail -n 20 "$run/record.console" >&2
    return 1
  fi
  started=$EPOCHREALTIME
  local checked=0
  check_in_pieces "$run" "$fs" "$workload" || checked=1
  echo "check_seconds=$(elapsed "$started")" >> "$run/times"
  grep '^PCR ' "$run/check.console" > "$run/states.txt" || true
  if [ $checked -ne 0 ] || ! grep -q '^PCSUM ' "$run/check.console"; then
    say "checking $fs/$workload$variant failed; see $run/check.console"
    tail -n 20 "$run/check.console" >&2
    return 1
  fi
  rm -f "$run/card.img"
}

field() { sed -n "s/.*[ ]$1=\([^ ]*\).*/\1/p" <<< "$2"; }

# "kind:n,kind:n" as "n (kind n, kind n)", or "0".
read_only_cell() {
  local total=$1 by=$2
  if [ "$total" = 0 ] || [ "$by" = - ]; then echo "$total"; return; fi
  echo "$total (${by//,/, })" | sed 's/:/ /g; s/_/ /g'
}

# One table row per run: states, states breaking any promise, each promise
# (chain: fsck found the settings file, a database or its journal with its
# directory entry and its cluster chain disagreeing), the card set read-only (by the kind of file that made it so), fsck
# findings, times.
summarise() {
  local table=$results/summary.md run sum boot
  {
    echo "| file system | workload | crash states | broken | durable broken | recoverable broken | whole broken (direct reader) | writable broken | chain broken (settings file, database or journal) | card set read-only (by file) | fsck findings on the card's files | other fsck findings | boot s | record s | check s |"
    echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
    for run in "$results"/*/; do
      [ -f "$run/check.console" ] || continue
      sum=$(grep '^PCSUM ' "$run/check.console" || true)
      [ -n "$sum" ] || continue
      boot=$(sed -n 's/.*PCBOOT uptime=\([0-9.]*\).*/\1/p' "$run/check.console" | head -n 1)
      # shellcheck disable=SC1091
      . "$run/times"
      printf '| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %.0f | %.0f |\n' \
        "$(field fs "$sum")" "$(basename "$run" | cut -d- -f2-)" "$(field states "$sum")" \
        "$(field broken "$sum")" "$(field durable_broken "$sum")" "$(field recoverable_broken "$sum")" \
        "$(field whole_broken "$sum")" "$(field writable_broken "$sum")" "$(field chain_broken "$sum")" \
        "$(read_only_cell "$(field read_only "$sum")" "$(field read_only_by "$sum")")" \
        "$(field fsck_project_files "$sum")" "$(field fsck_other "$sum")" \
        "$boot" "$record_seconds" "$check_seconds"
    done
    echo
    echo "What each call costs the card (per call, from the write log):"
    echo
    echo "| file system | workload | call | calls | writes | sectors written | cache flushes |"
    echo "|---|---|---|---|---|---|---|"
    for run in "$results"/*/; do
      [ -f "$run/check.console" ] || continue  # skipped
      { grep -h '^PCCOST ' "$run/check.console" || true; } | while read -r line; do
        printf '| %s | %s | %s | %s | %s | %s | %s |\n' "$(field fs "$line")" \
          "$(basename "$run" | cut -d- -f2-)" "$(field op "$line")" "$(field calls "$line")" \
          "$(field writes "$line")" "$(field sectors "$line")" "$(field flushes "$line")"
      done
    done
  } > "$table"
  cat "$table"
}

# The states of a run that break any promise: durable, recoverable, whole,
# writable (the card set read-only by the next use of the programs' or the
# libraries' files), or chain (fsck: the settings file, a database or its
# journal with its directory entry and its cluster chain disagreeing).
broken_states() {
  field broken "$(grep '^PCSUM ' "$results/$1/check.console")"
}

run_file_system() {
  local fs=$1 workload
  if [ "$mode" = self-test ]; then
    say "$fs: planted faults"
    run_workload "$fs" settings -inplace "--rounds=$(rounds_of settings),--writer=inplace"
    run_workload "$fs" play -syncoff "--rounds=$(rounds_of play)" /usr/libexec/powercut/libpowercut_sync_off.so
    run_workload "$fs" battery -syncoff "--rounds=$(rounds_of battery)" /usr/libexec/powercut/libpowercut_sync_off.so
    run_workload "$fs" run -syncoff "--rounds=$(rounds_of run)" /usr/libexec/powercut/libpowercut_sync_off.so
    # Each of a commit's syncs that its write log can show needed, dropped
    # alone (the journal's records before their count cannot be: the card
    # takes a record's pages in one write). The record count's shows only
    # where a commit changes several pages that must agree: a table and its
    # index, as growth's new games do.
    for sync in database end; do
      run_workload "$fs" play "-drop$sync" "--rounds=$(rounds_of play)" "/usr/libexec/powercut/libpowercut_drop_$sync.so"
    done
    run_workload "$fs" growth -dropcount "--rounds=$(rounds_of growth)" /usr/libexec/powercut/libpowercut_drop_count.so
    return
  fi
  for workload in ${workloads//,/ }; do
    say "$fs: $workload ($mode)"
    run_workload "$fs" "$workload" "" "--rounds=$(rounds_of "$workload")"
  done
}

main() {
  local started fs workload failed=0 run planted=()
  started=$(date +%s)
  mkdir -p "$work"
  build_guest_programs
  fetch_packages
  build_initramfs
  rm -rf "$results"
  mkdir -p "$results"
  local pids=()
  for fs in ${file_systems//,/ }; do
    if [ "$mode" = self-test ]; then
      planted+=("$fs-settings-inplace" "$fs-play-syncoff" "$fs-battery-syncoff" "$fs-run-syncoff"
                "$fs-play-dropdatabase" "$fs-play-dropend" "$fs-growth-dropcount")
    fi
    run_file_system "$fs" &
    pids+=($!)
    if [ ${#pids[@]} -ge "$jobs" ]; then
      wait "${pids[0]}" || failed=1
      pids=("${pids[@]:1}")
    fi
  done
  for run in "${pids[@]}"; do wait "$run" || failed=1; done
  [ $failed -eq 0 ] || { say "a recording or a check did not complete"; return 1; }
  summarise
  say "total $(( $(date +%s) - started )) s"
  if [ "$mode" = self-test ]; then
    for run in "${planted[@]}"; do
      if [ "$(broken_states "$run")" -eq 0 ]; then
        say "planted fault not caught: $run"
        failed=1
      else
        say "planted fault caught: $run ($(broken_states "$run") states break a promise)"
      fi
    done
  else
    for run in "$results"/*/; do
      [ -f "$run/check.console" ] || continue  # skipped
      if [ "$(broken_states "$(basename "$run")")" -ne 0 ]; then
        say "$(basename "$run"): $(broken_states "$(basename "$run")") states break a promise; see $run/states.txt"
        failed=1
      fi
    done
  fi
  return $failed
}

if [ "$soak" = 1 ]; then
  # shellcheck source=tests/powercut/soak.sh
  . "$source_dir/tests/powercut/soak.sh"
  soak_main
  exit
fi
main
