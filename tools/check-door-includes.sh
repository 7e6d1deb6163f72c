#!/usr/bin/env bash
# Fails when a door's source includes anything but the door kit's public headers
# (<langdoor/...>), the C++ standard library and the door's own headers (its folder's
# name, "language/..."): a door is built on the kit alone.
# usage: bash tools/check-door-includes.sh DOOR_DIR
set -euo pipefail
dir=${1:?usage: check-door-includes.sh DOOR_DIR}
own=$(basename "$dir")
# The C++ standard library's headers, the C ones in their <cxxx> form among them.
standard='algorithm any array atomic bit bitset cassert cctype cerrno cfloat charconv chrono cinttypes climits
cmath compare concepts cstdarg cstddef cstdint cstdio cstdlib cstring ctime cwchar cwctype deque exception
expected format functional initializer_list iomanip ios iosfwd iostream istream iterator limits list map
memory new numbers numeric optional ostream queue random ranges ratio set span sstream stack stdexcept
string string_view system_error tuple type_traits typeinfo unordered_map unordered_set utility variant
vector version'
failed=0
shopt -s nullglob
files=("$dir"/*.cpp "$dir"/*.h)
if [ ${#files[@]} -eq 0 ]; then
  echo "no sources in $dir" >&2
  exit 1
fi
for file in "${files[@]}"; do
  while IFS= read -r line; do
    number=${line%%:*}
    directive=${line#*:}
    name=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*([<"])([^>"]*)[>"].*$/\1\2/' <<<"$directive")
    case "$name" in
      "<langdoor/"*) continue ;;
      "\"$own/"*) continue ;;
      "<"*)
        header=${name#<}
        if tr -s ' \n' '\n' <<<"$standard" | grep -qxF -- "$header"; then continue; fi ;;
    esac
    shown=$(sed -E 's/^[[:space:]]+//' <<<"$directive")
    echo "$file:$number: $shown: a door includes only <langdoor/...>, the C++ standard library and its own headers" >&2
    failed=1
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include' "$file" || true)
done
exit $failed
