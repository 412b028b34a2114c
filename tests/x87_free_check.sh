#!/bin/sh
# The standard intervals' count and advance paths of the i386 module use no
# x87 conversion: no fistp/fisttp (a double stored as an integer through the
# x87 unit) and no fldcw (the control word switched for truncation) in any
# function of the library outside the custom interval routines. A 64-bit
# integer conversion (int64_t <-> double) is what brings them in on i386;
# such a stall slowed every count down to a multiple of its time.
#
#   x87_free_check.sh OBJDUMP libdorvalme.so
set -eu
objdump=$1
library=$2
listing=$(mktemp)
trap 'rm -f "$listing"' EXIT
"$objdump" -d -C --no-show-raw-insn "$library" >"$listing"

status=0
# The functions of those paths that must be there to be looked at: a check
# over a library without them would pass for nothing.
for name in 'ivl::count_intervals(' 'ivl::advance_interval(' 'ivl::count_boundaries(' \
            'ivl::advance_to_interval(' 'ivl::advance_yearbase(' 'ivl::advance_workdays(' \
            'ivl::zintal2('; do
  if ! grep -qF "<$name" "$listing"; then
    echo "x87_free_check: no function $name in $library" >&2
    status=1
  fi
done

offenders=$(awk '
  /^[0-9a-f]+ <.*>:$/ { name = $0; sub(/^[0-9a-f]+ </, "", name); sub(/>:$/, "", name); next }
  /\t(fistp|fisttp|fldcw)/ && name !~ /custom/ { count[name]++ }
  END { for (n in count) printf "%d %s\n", count[n], n }' "$listing")
if [ -n "$offenders" ]; then
  echo "x87_free_check: x87 conversions (fistp/fisttp/fldcw) in:" >&2
  echo "$offenders" >&2
  status=1
fi
[ $status -eq 0 ] && echo "x87_free_check: no x87 conversion outside the custom interval routines"
exit $status
