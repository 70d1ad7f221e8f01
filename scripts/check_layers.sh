#!/usr/bin/env bash
# Fails when a source file includes a header of a layer above its own. The
# table below is the picture in docs/ARCHITECTURE.md: each folder and the
# folders it may include from (its own folder always). Everything else is
# outside the picture (Qt, the C library, tests, benchmarks, fuzzers).
set -euo pipefail
cd "$(dirname "$0")/.."

below_registry="console protocol uisupport platform"
below_events="plugins registry $below_registry"
declare -A allowed=(
  [platform]=""
  [host/uisupport]="platform"
  [host/protocol]="platform"
  [host/console]="uisupport platform"
  [host/registry]="$below_registry"
  [host/plugins]="protocol platform"
  [host/events]="$below_events"
  [host/transport]="protocol platform"
  [host/connection]="transport events $below_events"
  [host/program]="connection transport events $below_events"
  [host/ui]="program console protocol uisupport platform"
  [host/service]="web program connection transport events $below_events"
  [host/web]="program connection transport events $below_events"
  [lumetta]="plugins protocol uisupport platform"
  [tools/localrealm]="protocol platform"
)
layers="protocol console registry plugins events transport connection program uisupport ui service web platform"

status=0
for folder in "${!allowed[@]}"; do
  [[ -d $folder ]] || continue
  while IFS= read -r -d '' file; do
    while IFS=: read -r line text; do
      target=$(sed -E 's/^#include *[<"]([^>"]+)[>"].*/\1/' <<<"$text")
      target=${target#../}
      target=${target#host/}
      first=${target%%/*}
      [[ $target == */* ]] || continue
      [[ " $layers " == *" $first "* ]] || continue
      [[ $folder == "host/$first" || $folder == "$first" ]] && continue
      if [[ " ${allowed[$folder]} " != *" $first "* ]]; then
        echo "$file:$line: includes $target, but $folder may not use $first/" >&2
        status=1
      fi
    done < <(grep -nE '^#include' "$file" || true)
  done < <(find "$folder" \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)
done
# Widgets belong to the windows: nothing below them may include one.
for folder in platform host/protocol host/console host/registry host/plugins host/events host/transport host/connection host/program host/service host/web tools/localrealm; do
  [[ -d $folder ]] || continue
  if grep -rnE '^#include *<(QtWidgets/|Q(Widget|MainWindow|Dialog|MessageBox|Application|PushButton|LineEdit|TextEdit|TreeView|Menu|SystemTrayIcon)>)' "$folder"; then
    echo "widget headers above must stay in host/ui, host/uisupport and lumetta" >&2
    status=1
  fi
done
# The windows steer the bots through program/ alone: no socket, no settings
# file and no column's text is theirs to read or write.
if grep -rnE '^#include *[<"](QTcpSocket|QAbstractSocket|QUdpSocket|QSslSocket|(platform/)?Ini[A-Za-z]*\.h)[>"]|(\.|->)ini\s*(\.|->)[A-Za-z_]|\bIniStore\b|botList\.(text|setText)\(|\bStatus::' host/ui; then
  echo "host/ui calls host/program/ (Commands, WindowHabits, ...) for sockets, settings files and the list's texts" >&2
  status=1
fi
# Above the connections nobody reaches a bot's socket: they ask its BotConnection.
if grep -rnE '\b(BotSocket|SocketTransport)\b|(\.|->)transport\(\)' host/program host/web host/service host/ui; then
  echo "a bot's sockets are host/connection's: above it, ask the BotConnection (isConnected, state, send)" >&2
  status=1
fi
exit $status
