# shellcheck shell=bash disable=SC2154  # work, source_dir, mode and the options come from run.sh
# Power cuts in a row: the soak of tests/powercut/run.sh --soak (sourced by
# run.sh, whose make_card, boot_handheld and builds it uses).
#
# A soak is one card per file system and seed, booted again and again, each
# boot starting from what the last boot's cut left. A boot (src/soak_workload.cpp)
# judges the card it starts from as a player's next boot meets it, then boots
# as the firmware does, every call bracketed by step marks on the recorded
# card. Then, on this machine, the boot's cut (src/soak_cut.cpp): a point of
# its write log chosen by a generator seeded with (seed, file system, boot),
# every write before the last flush before it and a random half of those
# after; and the cut card checked as a PC's card reader would: fsck -n, and
# for exFAT a read-only mount with exfat-fuse and a walk of every name.
# A boot breaks when the kernel sets its card read-only, a program fails, a
# returned call's work is missing from the card the cut left, fsck finds the
# settings file, a database, a journal, the play report or a folder the
# programs write, or a leftover sharing clusters with a live file, or fsck or
# exfat-fuse refuses the card. Findings on leftovers alone are counted.
#
# Results: build/powercut/results-soak/<fs>-seed<n>/ (each boot's console,
# cut.txt, fsck.txt, findings.txt; the ledger) and summary.md.

soak_results=$work/results-soak
soak_cut_tool=$work/host/powercut_soak_cut

# The cut tool, built natively from the harness's card reading.
build_soak_cut() {
  local src=$source_dir/tests/powercut/src newest
  local sources=("$src/soak_cut.cpp" "$src/card_log.cpp" "$src/step_marks.cpp" "$src/crash_states.cpp" "$src/card_files.cpp")
  newest=$(ls -t "${sources[@]}" "$src"/*.h | head -n 1)
  if [ -x "$soak_cut_tool" ] && [ "$soak_cut_tool" -nt "$newest" ]; then return; fi
  say "building the soak's cut tool (native)"
  mkdir -p "$(dirname "$soak_cut_tool")"
  c++ -std=c++17 -O2 -Wall -Wextra -Werror -I"$src" "${sources[@]}" -o "$soak_cut_tool"
}

# Whether exfat-fuse can mount here; else the reason, for the summary.
soak_fuse_reason() {
  if ! command -v mount.exfat-fuse >/dev/null; then echo "mount.exfat-fuse missing (package exfat-fuse)"
  elif [ ! -e /dev/fuse ]; then echo "no /dev/fuse"
  elif [ "$(id -u)" != 0 ]; then echo "not root"
  fi
}

# The ledger disk of a boot: its magic, then what returned calls wrote.
soak_ledger_image() {
  local ledger=$1 image=$2
  { echo PCLEDGER; cat "$ledger"; } > "$image"
  truncate -s $(( ( $(stat -c %s "$image") / 4096 + 1 ) * 4096 )) "$image"
}

# Checks the cut card as a PC would; findings into $3 ("<kind> host <text>").
soak_check_card() {
  local fs=$1 image=$2 findings=$3 bdir=$4 rc=0 class text
  if [ "$fs" = vfat ]; then fsck.vfat -n "$image" > "$bdir/fsck.txt" 2>&1 || rc=$?
  else fsck.exfat -n "$image" > "$bdir/fsck.txt" 2>&1 || rc=$?
  fi
  # fsck.vfat: 1 when it found something; fsck.exfat: 4 when it left errors.
  case "$fs:$rc" in
    vfat:0|vfat:1|exfat:0|exfat:1|exfat:4) ;;
    *) echo "fsck-refused host fsck -n exit $rc: $(grep -v '^$' "$bdir/fsck.txt" | tail -n 1)" >> "$findings" ;;
  esac
  "$soak_cut_tool" findings < "$bdir/fsck.txt" | while read -r class text; do
    echo "fsck-$class host $text" >> "$findings"
  done
  [ "$fs" = exfat ] || return 0
  if [ -n "$soak_fuse_skip" ]; then echo "fuse-skipped host $soak_fuse_skip" >> "$findings"; return 0; fi
  # exfat-fuse run as root mounts block devices only: a read-only loop device.
  local dir=$bdir/fuse loop
  if ! loop=$(losetup -r -f --show "$image" 2> "$bdir/fuse.txt"); then
    echo "fuse-skipped host no loop device: $(tr '\n' ' ' < "$bdir/fuse.txt")" >> "$findings"
    return 0
  fi
  mkdir -p "$dir"
  if ! timeout 60 mount.exfat-fuse -o ro "$loop" "$dir" > "$bdir/fuse.txt" 2>&1; then
    echo "fuse-refused host mount: $(tr '\n' ' ' < "$bdir/fuse.txt")" >> "$findings"
    rmdir "$dir"
    losetup -d "$loop"
    return 0
  fi
  if ! timeout 60 find "$dir" -printf '%y %s %P\n' > "$bdir/fuse-names.txt" 2> "$bdir/fuse-walk.txt" || \
     [ -s "$bdir/fuse-walk.txt" ]; then
    # exfat-fuse's own words go to the mount's output.
    echo "fuse-refused host walk: $(grep -hv '^FUSE exfat\|^WARN: volume was not unmounted' "$bdir/fuse-walk.txt" "$bdir/fuse.txt" | tr '\n' ' ' | cut -c1-300)" >> "$findings"
  fi
  fusermount -u "$dir" 2>/dev/null || umount "$dir"
  rmdir "$dir"
  losetup -d "$loop"
}

# Kinds of finding that break a boot; the others (fsck-leftover, fsck-other,
# fuse-skipped) are counted only.
soak_breaks() { grep -Eq '^(read-only|driver|program|missing|mount|harness|fsck-named|fsck-folder|fsck-shared|fsck-refused|fuse-refused) ' "$1"; }

# One soak: a card of one file system, booted and cut again and again.
soak_one() {
  local fs=$1 seed=$2 dir=$soak_results/$1-seed$2 boot bdir prev started booted step args preload=
  mkdir -p "$dir"
  make_card "$fs" "$dir/card.img"
  : > "$dir/ledger.txt"
  started=$EPOCHREALTIME
  case "$soak_plant" in
    sync-off) preload=/usr/libexec/powercut/libpowercut_sync_off.so ;;
  esac
  # Boot n+1 only judges the card that boot n's cut left.
  for boot in $(seq 1 $((soak_boots + 1))); do
    bdir=$dir/boot-$(printf %02d "$boot")
    prev=$dir/boot-$(printf %02d $((boot - 1)))
    [ "$boot" -gt 1 ] || prev=$bdir
    mkdir -p "$bdir"
    : > "$bdir/findings.txt"
    step=boot
    [ "$boot" -le "$soak_boots" ] || step=judge
    args="--boot=$boot,--seed=$seed"
    [ "$soak_plant" != delete-session ] || [ "$boot" -lt 2 ] || args="$args,--plant=delete-session"
    soak_ledger_image "$dir/ledger.txt" "$bdir/ledger.img"
    cp --sparse=always "$dir/card.img" "$bdir/base.img"
    : > "$bdir/card.log"
    booted=$EPOCHREALTIME
    boot_recorded "$bdir/console.txt" \
      "pc.mode=soak-$step pc.fs=$fs pc.workload=soak pc.sectors=$fs_sectors pc.args=$args ${preload:+pc.preload=$preload}" \
      "$dir/card.img" "$bdir/card.log" \
      -drive file="$bdir/ledger.img",format=raw,if=none,id=ledger,readonly=on -device virtio-blk-device,drive=ledger
    echo "boot_seconds=$(elapsed "$booted")" > "$bdir/times"
    rm -f "$bdir/ledger.img"
    # The judgement of the card this boot started from is the last cut's.
    sed -n 's/^PCSOAKF phase=judge kind=\([^ ]*\) step=\(.*\) text=/\1 guest \2: /p' "$bdir/console.txt" >> "$prev/findings.txt"
    sed -n 's/^PCSOAKF phase=boot kind=\([^ ]*\) step=\(.*\) text=/\1 guest \2: /p' "$bdir/console.txt" >> "$bdir/findings.txt"
    sed -n 's/^PCSOAKLEFT n=\([0-9]*\).*/\1/p' "$bdir/console.txt" > "$bdir/leftovers"
    if ! grep -q '^PCEXIT status=' "$bdir/console.txt"; then
      echo "harness guest the boot did not end: $(tail -n 3 "$bdir/console.txt" | tr '\n' ' ')" >> "$bdir/findings.txt"
      say "$fs seed $seed boot $boot: the emulated handheld did not end; see $bdir/console.txt"
      break
    fi
    if [ "$step" = judge ]; then rm -f "$bdir/base.img" "$bdir/card.log"; break; fi
    # The cut: the card as the boot began, then the writes the cut keeps.
    booted=$EPOCHREALTIME
    cp --sparse=always "$bdir/base.img" "$dir/card.img"
    if ! "$soak_cut_tool" cut --log="$bdir/card.log" --card="$dir/card.img" --fs-sectors="$fs_sectors" \
         --seed="$seed" --fs="$fs" --boot="$boot" > "$bdir/cut.txt" 2>&1; then
      echo "harness host no cut: $(tail -n 1 "$bdir/cut.txt")" >> "$bdir/findings.txt"
      cp --sparse=always "$bdir/base.img" "$dir/card.img"
    fi
    sed -n 's/^LEDGER //p' "$bdir/cut.txt" >> "$dir/ledger.txt"
    soak_check_card "$fs" "$dir/card.img" "$bdir/findings.txt" "$bdir"
    echo "check_seconds=$(elapsed "$booted")" >> "$bdir/times"
    # A broken boot keeps what makes it again: its starting card and its log.
    if ! soak_breaks "$bdir/findings.txt"; then rm -f "$bdir/base.img" "$bdir/card.log"; fi
    say "$fs seed $seed boot $boot: $(sed -n 's/^CUT \(p=[0-9]*\).* \(at=[^ ]*\).*/\1 \2/p' "$bdir/cut.txt"), $(elapsed "$started") s"
  done
  echo "seconds=$(elapsed "$started")" > "$dir/times"
}

# The count of boots of a soak whose findings hold a line of kind $2.
soak_count_boots() {
  local dir=$1 pattern=$2 n=0 f
  for f in "$dir"/boot-*/findings.txt; do
    [ -e "$f" ] || continue
    if grep -Eq "^($pattern) " "$f"; then n=$((n + 1)); fi
  done
  echo "$n"
}

soak_count_lines() { cat "$1"/boot-*/findings.txt 2>/dev/null | grep -Ec "^($2) " || true; }

soak_summarise() {
  local table=$soak_results/summary.md dir boots broken first seconds fuse left
  {
    echo "| file system | seed | boots | boots broken | first broken | read-only boots | program failures | missing items | fsck: named files | fsck: folders | fsck: shared chains | fsck: leftovers only | exfat-fuse refusals | leftovers at the end | seconds | s per boot |"
    echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
    for dir in "$soak_results"/*-seed*/; do
      dir=${dir%/}
      boots=$(find "$dir" -maxdepth 1 -name 'boot-*' | wc -l)
      boots=$((boots > soak_boots ? soak_boots : boots))
      broken=0 first=-
      for f in "$dir"/boot-*/findings.txt; do
        if soak_breaks "$f"; then
          broken=$((broken + 1))
          [ "$first" != - ] || first=$(basename "$(dirname "$f")" | sed 's/boot-0*//')
        fi
      done
      # shellcheck disable=SC1091
      . "$dir/times"
      case "${dir##*/}:$soak_fuse_skip" in
        vfat-*) fuse="-" ;;
        *:) fuse=$(soak_count_boots "$dir" fuse-refused) ;;
        *) fuse="skipped: $soak_fuse_skip" ;;
      esac
      left=$(cat "$(ls -d "$dir"/boot-* | tail -n 1)/leftovers" 2>/dev/null || true)
      printf '| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %.0f | %.1f |\n' \
        "$(basename "$dir" | cut -d- -f1)" "$(basename "$dir" | sed 's/.*-seed//')" "$boots" "$broken" "$first" \
        "$(soak_count_boots "$dir" 'read-only|driver')" "$(soak_count_lines "$dir" program)" \
        "$(soak_count_lines "$dir" 'missing|mount')" "$(soak_count_boots "$dir" fsck-named)" \
        "$(soak_count_boots "$dir" fsck-folder)" "$(soak_count_boots "$dir" fsck-shared)" \
        "$(soak_count_boots "$dir" fsck-leftover)" "$fuse" "${left:-?}" "$seconds" \
        "$(awk -v s="$seconds" -v b="$boots" 'BEGIN { printf "%.1f", (b > 0 ? s / b : 0) }')"
    done
    echo
    echo "Counts are of boots, except program failures and missing items (of findings). A boot is its"
    echo "programs, its cut, and the judgement of the card the cut left (on this machine, and by the next"
    echo "boot before anything runs)."
    echo
    echo "Broken boots (the kernel's and fsck's words):"
    echo
    for dir in "$soak_results"/*-seed*/; do
      for f in "$dir"boot-*/findings.txt; do
        soak_breaks "$f" || continue
        echo "- $(basename "$dir") $(basename "$(dirname "$f")") ($(sed -n 's/^CUT \(p=[0-9]*\).* \(at=[^ ]*\).*/\1 \2/p' "$(dirname "$f")/cut.txt" 2>/dev/null)):"
        grep -Ev '^(fsck-other|fsck-leftover|fuse-skipped) ' "$f" | cut -c1-400 | sed 's/^/  - /'
      done
    done
  } > "$table"
  cat "$table"
}

soak_main() {
  local started seeds fs seed failed=0 pids=() dir
  started=$(date +%s)
  if [ "$mode" = full ]; then seeds=${soak_seeds:-1,2,3,4}; soak_boots=${soak_boots:-40}
  else seeds=${soak_seeds:-1}; soak_boots=${soak_boots:-6}
  fi
  soak_fuse_skip=$(soak_fuse_reason)
  [ -z "$soak_fuse_skip" ] || say "exfat-fuse skipped: $soak_fuse_skip"
  mkdir -p "$work"
  build_guest_programs
  fetch_packages
  build_initramfs
  build_soak_cut
  rm -rf "$soak_results"
  mkdir -p "$soak_results"
  say "soak: $file_systems, seeds $seeds, $soak_boots boots each${soak_plant:+, planted fault $soak_plant}"
  for fs in ${file_systems//,/ }; do
    for seed in ${seeds//,/ }; do
      soak_one "$fs" "$seed" &
      pids+=($!)
      if [ ${#pids[@]} -ge "$jobs" ]; then
        wait "${pids[0]}" || failed=1
        pids=("${pids[@]:1}")
      fi
    done
  done
  for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
  soak_summarise
  say "total $(( $(date +%s) - started )) s"
  for dir in "$soak_results"/*-seed*/; do
    for f in "$dir"boot-*/findings.txt; do
      if soak_breaks "$f"; then failed=1; fi
    done
  done
  [ $failed -eq 0 ] || say "boots broke; see $soak_results/summary.md"
  return $failed
}
