#!/bin/sh
# scripts/fuzz and scripts/tsan on a fresh clone: their build folder's parent does not exist yet,
# and the configure log beside it must still be written. A stand-in cmake (first on PATH) says
# it ran and fails, so nothing is really configured.
#     fresh-build-folder.sh SCRIPT SCRATCH
set -u
script=$1
scratch=$2
rm -rf "$scratch"
mkdir -p "$scratch/bin"
cat >"$scratch/bin/cmake" <<'STUB'
#!/bin/sh
echo "stand-in cmake ran"
exit 3
STUB
chmod +x "$scratch/bin/cmake"
out=$(PATH="$scratch/bin:$PATH" FUZZ_BUILD="$scratch/new/fuzz" TSAN_BUILD="$scratch/new/tsan" \
  sh "$script" 1 2>&1)
case $out in
  *"stand-in cmake ran"*) echo "ok: the configure ran and its log was written"; exit 0 ;;
  *) echo "the script stopped before its configure: $out"; exit 1 ;;
esac
