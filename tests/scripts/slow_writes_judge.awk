# The judge of tests/scripts/with_slow_writes.sh (see there).
# Input: strace -f -q -xx output, one line an event, each led by its pid.
# Output: the broken writes that are ours, each named by its pid and the
# name of the program it runs, and by the processes it comes from (the
# command each ran, for a process that ran one), then a last line that tells
# the trace read to its end.
BEGIN {
  n = split(ENVIRON["SLOW_WRITES_OURS"], roots, "\n")
  for (i = 0; i < 256; ++i) byte[sprintf("%02x", i)] = sprintf("%c", i)
}
function under(path, i) {
  for (i = 1; i <= n; ++i)
    if (roots[i] != "" && index(path, roots[i] "/") == 1) return 1
  return 0
}
# The string of the -xx text S (\x2f\x62...).
function decoded(s, out, i) {
  out = ""
  for (i = 1; i + 3 <= length(s); i += 4) out = out byte[substr(s, i + 2, 2)]
  return out
}
# The string of the first quoted -xx text of S ("" for none), RSTART and
# RLENGTH where it is quoted (RSTART 0 for none).
function first_string(s) {
  if (!match(s, /"(\\x[0-9a-f][0-9a-f])*"/)) return ""
  return decoded(substr(s, RSTART + 1, RLENGTH - 2))
}
# Whether FILE, which a process has just run, is a script (its interpreter
# named on its first line), read once.
function is_script(file, first) {
  if (!(file in scripts)) {
    scripts[file] = (getline first <file) > 0 && substr(first, 1, 2) == "#!"
    close(file)
  }
  return scripts[file]
}
# The process (pid and life) of PID as it runs now.
function key(pid) {
  if (!(pid in life) || ended[pid]) { life[pid]++; ended[pid] = 0 }
  return pid "." life[pid]
}
# 1 (ours), 0 (not ours) or "i" (as ours as the program that started the
# process) for the program FILE run with the words of ARGS (execve's
# argument text, from argv's `[`).
function program(file, args, word, words, count, i) {
  if (under(file)) return 1
  if (file ~ /^\// && is_script(file)) return 0
  if (file !~ /(^|\/)(ba|da|k|mk|z)?sh$/) return "i"
  count = words_in(args, words)
  for (i = 2; i <= count; ++i) {
    word = words[i]
    if (word == "--") { word = words[i + 1]; break }
    if (word ~ /^[-+][oO]$/ || word == "--rcfile" || word == "--init-file") { ++i; continue }
    if (word ~ /^-[^-]*[cs]/) return "i"
    if (word !~ /^[-+]/) break
  }
  if (i > count || word !~ /^\//) return "i"
  return under(word)
}
# Notes that process K was forked by FROM ("process program-number"); it
# is named as that program until it runs one of its own, and in a pid
# namespace when that is.
function forked(k, from, parts) {
  forked_by[k] = from
  split(from, parts, " ")
  if (!(k in name)) name[k] = name[parts[1]]
  if (inside[parts[1]]) inside[k] = 1
}
# Whether process K, as it was at its Ith program (0: as forked), is ours.
function is_ours(k, i, from, rule) {
  if (i > 0) {
    rule = runs[k, i]
    return rule == "i" ? is_ours(k, 0) : rule
  }
  if ((k, 0) in known) return known[k, 0]
  known[k, 0] = 1
  if (k in forked_by) {
    split(forked_by[k], from, " ")
    known[k, 0] = is_ours(from[1], from[2])
  }
  return known[k, 0]
}
# The text after the syscall's name.
function args_of(line) { return substr(line, index(line, "(") + 1) }
# The words of the -xx argument list ARGS ("[...]") into WORDS, from 1;
# how many there are.
function words_in(args, words, word, count) {
  args = substr(args, 1, index(args, "]"))
  count = 0
  while ((word = first_string(args)) != "" || RSTART) {
    words[++count] = word
    args = substr(args, RSTART + RLENGTH)
  }
  return count
}
# The words of the -xx argument list ARGS, apart by blanks, cut to 160
# characters.
function words_of(args, words, count, out, i) {
  count = words_in(args, words)
  out = ""
  for (i = 1; i <= count; ++i) out = out (i > 1 ? " " : "") words[i]
  return length(out) > 160 ? substr(out, 1, 157) "..." : out
}
# Where the process K comes from: it, then each process it was forked
# from, up to four, as PID<NAME> and the command it ran, if it ran one.
function lineage(k, out, n, parts) {
  out = ""
  for (n = 0; n < 5; ++n) {
    split(k, parts, ".")
    out = out (n ? " < " : "") parts[1] "<" name[k] ">" ((k in command) ? " [" command[k] "]" : "")
    if (!(k in forked_by)) break
    split(forked_by[k], parts, " ")
    k = parts[1]
  }
  return out
}
# A write that went through, most of the trace, is passed over first.
!index($0, "EPIPE") && ($0 ~ / write\(0x/ || $0 ~ /<\.\.\. write resumed>/) { next }
{
  pid = $0 + 0
  line = $0
  sub(/^[0-9]+ +/, "", line)
}
line ~ /^(write\(|<\.\.\. write resumed>)/ {
  if (line ~ /\) += -1 EPIPE /) { k = key(pid); broken[++nbroken] = k; said[nbroken] = pid "<" name[k] "> " line }
  next
}
line ~ /^\+\+\+ / { if (!(pid in life)) life[pid] = 1; ended[pid] = 1; next }
line ~ /^execve(at)?\(/ {
  args = args_of(line)
  file = first_string(args)
  pending[pid] = program(file, substr(args, index(args, "[")))
  sub(/.*\//, "", file)
  pending_name[pid] = file
  pending_command[pid] = words_of(substr(args, index(args, "[")))
  if (line ~ /<unfinished \.\.\.>$/) next
}
line ~ /^(execve(at)?\(|<\.\.\. execve(at)? resumed>)/ {
  if (line ~ /\) += 0$/ && (pid in pending)) {
    k = key(pid)
    runs[k, ++ran[k]] = pending[pid]
    name[k] = pending_name[pid]
    command[k] = pending_command[pid]
  }
  delete pending[pid]
  next
}
# A process in a pid namespace of its own forks children whose pids it
# knows by that namespace's numbers: a child of a shell there, which asks
# for its own pid first, is matched by that number (whichever comes first).
line ~ /^(getpid\(|<\.\.\. getpid resumed>)/ {
  if (!match(line, /\) += [0-9]+$/)) next
  own = substr(line, RSTART, RLENGTH)
  sub(/.*= /, "", own)
  k = key(pid)
  if (own == pid) next
  inside[k] = 1
  if (k in forked_by) next
  if (own in ns_forker) {
    forked(k, ns_forker[own])
    delete ns_forker[own]
  } else {
    ns_child[own] = k
  }
  next
}
line ~ /^(clone3?|v?fork)\(|^<\.\.\. (clone3?|v?fork) resumed>/ {
  if (line ~ /<unfinished \.\.\.>$/) next
  if (!match(line, /\) += [0-9]+/)) next
  child = substr(line, RSTART, RLENGTH)
  sub(/.*= /, "", child)
  k = key(pid)
  if (inside[k]) {
    if ((child in ns_child) && !(ns_child[child] in forked_by)) forked(ns_child[child], k " " ran[k] + 0)
    else ns_forker[child] = k " " ran[k] + 0
    delete ns_child[child]
    next
  }
  # A child that has already ended, or that has run from before this line
  # (a vfork's parent waits for its exec), is this fork's child unless it
  # was forked already: then its pid has come round again.
  if (!(child in life)) { life[child] = 1; ended[child] = 0 }
  else if ((child "." life[child]) in forked_by) { life[child]++; ended[child] = 0 }
  forked(child "." life[child], k " " ran[k] + 0)
}
# Its last line tells a trace read to its end.
END {
  for (i = 1; i <= nbroken; ++i)
    if (is_ours(broken[i], 0)) print said[i] "\n    from " lineage(broken[i])
  print "read whole"
}
