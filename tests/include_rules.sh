#!/usr/bin/env bash
# Checks that every project include follows the layers: a file may include only
# what the include views of the target that compiles it show. The graph is the
# build's own (cmake/layers.cmake writes it as layer_graph.txt); the build refuses
# a crossing itself, this names each one with its line, in headers too.
# Usage: include_rules.sh SOURCE_DIR LAYER_GRAPH
set -euo pipefail
source_dir=${1:?source folder}
graph=${2:?layer graph (layer_graph.txt in a build folder)}
cd "$source_dir"

declare -A views_of
while IFS=$'\t' read -r path dirs; do
  views_of[$path]=$dirs
done <"$graph"

status=0
checked=0
while IFS= read -r file; do
  # A file belongs to the layer named for it, or else for its own folder.
  views=${views_of[$file]-${views_of[$(dirname "$file")]-}}
  [ -n "$views" ] || continue
  checked=$((checked + 1))
  IFS=';' read -r -a dirs <<<"$views"
  while IFS= read -r hit; do
    line=${hit%%:*}
    included=$(sed -E 's/^[0-9]+:[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)".*/\1/' <<<"$hit")
    found=no
    for dir in "${dirs[@]}"; do
      case "$dir" in */include-views/*) ;; *) continue ;; esac
      if [ -e "$dir/$included" ]; then found=yes; break; fi
    done
    if [ "$found" = no ]; then
      echo "$file:$line: includes \"$included\", outside its layer" >&2
      status=1
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
done < <(find app screen platform -type f \( -name '*.h' -o -name '*.cpp' \) | sort)

if [ "$checked" -eq 0 ]; then
  echo "no file of the tree is in $graph's layers" >&2
  exit 1
fi
if [ "$status" -eq 0 ]; then echo "every include of $checked files keeps to its layer"; fi
exit "$status"
