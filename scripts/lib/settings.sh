# The number settings our scripts take from the environment (sourced): a
# time in seconds, a count of repetitions, a pid. A script reads each one
# before it starts or signals anything, so that a value it cannot take
# stops it there (exit status 2), naming the setting and the value, and
# never turns into an error of bash's midway ("unbound variable", "value
# too great for base"), into 0, or into a wait that is skipped.
#
# A value is digits alone, read in base ten (a leading zero makes no
# octal number of it), at most 999999999: no sign, no blank, no fraction,
# no exponent, and far from what bash's arithmetic can hold. Unset or
# empty, the setting takes its default.

# Sets the variable VAR to the setting NAME's value, or to DEFAULT when it
# is unset or empty (an empty DEFAULT: none), as a number from LEAST up;
# WHAT, what the number is, goes into the refusal.
#
#   number_setting stop_timeout SOLR_STOP_TIMEOUT 30 0 "of seconds"
number_setting() {
  local var=$1 name=$2 default=$3 least=$4 what=$5 value
  value=${!name:-$default}
  if [ -n "$value" ]; then
    if [[ ! $value =~ ^[0-9]{1,20}$ ]] || [[ ${value#"${value%%[1-9]*}"} =~ ^[0-9]{10} ]] ||
       [ $((10#$value)) -lt "$least" ]; then
      echo "$(basename "$0"): $name=[${value//[^[:print:]]/?}] is not a whole number $what" \
           "from $least to 999999999: nothing done" >&2
      exit 2
    fi
    value=$((10#$value))
  fi
  printf -v "$var" '%s' "$value"
}
