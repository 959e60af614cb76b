#!/usr/bin/env bash
# Compiler and linker launcher of VELDRIN_CPU_LOG: runs the command, then appends a line
# "user-seconds system-seconds output" for it to the log named first.
log="$1"
shift
out="?"
previous=""
for argument in "$@"; do
  if [ "${previous}" = "-o" ]; then
    out="${argument}"
  fi
  previous="${argument}"
done
"$@"
status=$?
timing=$(mktemp)
times >"${timing}"
awk -v out="${PWD}/${out}" 'NR == 2 {
  for (i = 1; i <= 2; i++) { split($i, t, "m"); s[i] = t[1] * 60 + t[2] }
  printf "%.2f %.2f %s\n", s[1], s[2], out
}' "${timing}" >>"${log}"
rm -f "${timing}"
exit "${status}"
