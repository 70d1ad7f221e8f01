#!/usr/bin/env bash
# Installs what is missing, builds everything, starts the local realm on
# loopback and Quorvil in a demo program folder with five bots. Closing
# Quorvil stops the realm.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh

build=$PWD/build
demo=$build/demo
mkdir -p "$demo/Plugins"
cp -f "$build/quorvil" "$build/libquorvil_windows.so" "$build/libqvcomponent.so" "$demo/"
cp -f "$build/Plugins/Lumetta.dll" "$demo/Plugins/"

# A fresh password per run, shared by the realm and the program's settings.
password=$(head -c 512 /dev/urandom | LC_ALL=C tr -dc 'a-z' | cut -c1-6)
umask 077
cat >"$demo/Quorvil.ini" <<INI
[Program]
BNLSBotId=tovak
BNLSPassword=$password
BNLSServer=127.0.0.1
Server1=127.0.0.1
Server2=useast.battle.net
Server3=uswest.battle.net
Server4=europe.battle.net
INI

# Five bots of different products, all on the realm's BNLS. None hashes
# locally: that needs each product's real game files, which a demo cannot
# ship; hashes of stand-in files are not what a real server accepts.
bot() { # row name product key hashing
  printf '[%s]\r\nUsername=%s\r\nPassword=demo%s\r\nCDkey=%s\r\nCDkey2=%s\r\nServer=127.0.0.1\r\nBNLS=127.0.0.1\r\nHome=Op Demo\r\nProduct=%s\r\nPlugin=Lumetta\r\n' \
    "$1" "$2" "$1" "$4" "$4" "$3"
  [[ $5 == 1 ]] && printf 'Hashing=1\r\n'
  return 0
}
{
  bot 1 Ayla RATS 1234567890123 0
  bot 2 Brann PXES 2234567890123 0
  bot 3 Corin 3RAW ABCDEFGHIJKLMNOPQRSTUVWXYZ 0
  bot 4 Dessa NB2W 3234567890123 0
  bot 5 Evander VD2D 4234567890123456 0
} >"$demo/Config.ini"
touch "$demo/Users.ini"

"$build/localrealm" --address 127.0.0.1 --bnls-password "$password" --no-password-check \
  --channel "Op Demo" --simulated-users 4 --talk-interval 4000 --log "$demo/localrealm.log" &
realm=$!
trap 'kill "$realm" 2>/dev/null || true' EXIT
sleep 0.5
echo "Local realm on 127.0.0.1 (log: $demo/localrealm.log). Use File > Connect All."
"$demo/quorvil"
