#!/usr/bin/env bash
# Fails, naming each offender, when a source file has more than 500 lines or
# a function in the program's code (host/, lumetta/, platform/, tools/) has
# more than 60. A function's length is counted as clang-tidy's
# readability-function-size counts it: the line of its closing brace minus
# the line of its opening one, so blank lines and comments inside count too.
# `scripts/check_sizes.sh FILE...` checks only those files.
set -euo pipefail
cd "$(dirname "$0")/.."
max_file_lines=500
max_function_lines=60

if (($#)); then
  files=("$@")
else
  # Every file we write, not what a tool generates (npm's lock file).
  mapfile -t files < <(git ls-files -co --exclude-standard -- host lumetta platform tools bench \
    fuzz tests scripts examples cmake packaging | grep -E '(\.(cpp|h|c|js|css|html|sh|cmake)|CMakeLists\.txt)$' |
    while read -r f; do [[ -f $f ]] && echo "$f"; done)
fi

status=0
for f in "${files[@]}"; do
  n=$(wc -l <"$f")
  if ((n > max_file_lines)); then
    echo "$f: $n lines (at most $max_file_lines)"
    status=1
  fi
done

program=()
for f in "${files[@]}"; do
  [[ $f =~ ^(host|lumetta|platform|tools)/.*\.(cpp|h|c)$ ]] && program+=("$f")
done

# A small scanner over C++: comments, strings, character literals and
# preprocessor lines are skipped; a brace opens a function's body when it
# stands outside every other function's body and follows a parameter list
# (a constructor's initialiser list may stand between). Braces inside a body,
# lambdas and blocks included, belong to the function around them.
scan='
function flatten(t,   p, i, c, open, flat) {
  # template parameter lists may hold "class"; they say nothing here
  while (match(t, /template[ \t]*</)) {
    p = RSTART + RLENGTH; open = 1
    for (i = p; i <= length(t) && open > 0; i++) {
      c = substr(t, i, 1)
      if (c == "<") open++
      else if (c == ">") open--
    }
    t = substr(t, 1, RSTART - 1) " " substr(t, i)
  }
  gsub(/operator[ \t]*[^ \t(]+/, "operator", t)
  flat = ""; open = 0
  for (i = 1; i <= length(t); i++) {
    c = substr(t, i, 1)
    if (c == "(") { if (open == 0) flat = flat "()"; open++ }
    else if (c == ")") open--
    else if (open == 0) flat = flat c
  }
  return open > 0 ? "(" : flat                  # "(": inside an argument list
}
function nameOf(   t, i) {
  t = pre
  i = index(t, "(")
  if (i > 0) t = substr(t, 1, i - 1)
  gsub(/[ \t]+$/, "", t)
  if (match(t, /[A-Za-z0-9_:~<>]+$/)) return substr(t, RSTART, RLENGTH)
  return "a function"
}
FNR == 1 { sp = 0; inF = 0; inI = 0; comment = 0; cont = 0; pre = "" }
{
  line = $0
  if (cont) { cont = (line ~ /\\$/); next }
  if (!comment && line ~ /^[ \t]*#/) { cont = (line ~ /\\$/); next }
  n = length(line); tok = ""
  for (i = 1; i <= n; i++) {
    c = substr(line, i, 1)
    if (comment) {
      if (c == "*" && substr(line, i + 1, 1) == "/") { comment = 0; i++ }
      continue
    }
    if (c == "/" && substr(line, i + 1, 1) == "/") break
    if (c == "/" && substr(line, i + 1, 1) == "*") { comment = 1; i++; continue }
    if (c == "\"") {
      for (i++; i <= n; i++) {
        d = substr(line, i, 1)
        if (d == "\\") i++
        else if (d == "\"") break
      }
      if (!inF && !inI) pre = pre "\"\""
      tok = ""
      continue
    }
    if (c == "\047") {
      if (tok ~ /^[0-9]/) continue               # a digit separator
      for (i++; i <= n; i++) {
        d = substr(line, i, 1)
        if (d == "\\") i++
        else if (d == "\047") break
      }
      tok = ""
      continue
    }
    if (c ~ /[A-Za-z0-9_]/) tok = tok c; else tok = ""
    if (c == "{") {
      if (inF) { sp++; continue }
      if (inI) { inI++; continue }
      flat = flatten(pre)
      # A member initialised with braces in a constructor initialiser list:
      # the body is still to come.
      if (flat ~ /\(\)[^=]*[^:]:[^:]/ && pre ~ /[A-Za-z0-9_>][ \t]*$/ &&
          flat !~ /(^|[^A-Za-z0-9_])(class|struct|union|enum)([^A-Za-z0-9_]|$)/) {
        inI = 1; pre = pre "{}"
        continue
      }
      sp++
      if (flat != "(" && flat ~ /\(\)/ && flat !~ /=/ &&
          flat !~ /(^|[^A-Za-z0-9_])(class|struct|union|enum|namespace)([^A-Za-z0-9_]|$)/) {
        inF = sp; start = FNR; fname = nameOf()
      }
      pre = ""
      continue
    }
    if (c == "}") {
      if (inI) { inI--; continue }
      if (sp > 0) {
        if (sp == inF) {
          if (FNR - start > max) {
            printf "%s:%d: %s is %d lines (at most %d)\n", FILENAME, start, fname, FNR - start, max
            bad = 1
          }
          inF = 0
        }
        sp--
      }
      if (!inF) pre = ""
      continue
    }
    if (inF || inI) continue
    if (c == ";") { pre = ""; continue }
    pre = pre c
  }
  if (!inF && !inI) pre = pre " "
}
END { exit bad }
'
if ((${#program[@]})); then
  awk -v max="$max_function_lines" "$scan" "${program[@]}" || status=1
fi
exit $status
