# What a check says when the system refuses it the right it needs to make
# namespaces or mount a file system (sourced): the right by its name, and
# how a container grants it, beside what the system said. Root alone is
# not enough: a container started without --privileged runs root without
# that right. The tests' programs say it in the same words
# (tests/support/missing_right.h).

# Prints what is missing: REFUSED, what could not be made, and SAID, what
# the system said.
#   namespace_right_missing "no pid namespace could be made" "$said"
namespace_right_missing() {
  echo "$1: it needs the right CAP_SYS_ADMIN (to make namespaces and mount file systems)," \
       "which root has in a container only when the container is started with --privileged;" \
       "uid $(id -u), and the system says: ${2:-nothing}"
}

# Succeeds when a namespace of the kinds that unshare's OPTIONS name can
# be made here; otherwise prints what is missing (as above) on standard
# error, REFUSED saying what needs it, and fails.
#   namespaces_can_be_made "the cases of a full TMPDIR" --mount
namespaces_can_be_made() {
  local refused=$1 said
  shift
  said=$(unshare "$@" true 2>&1) && return 0
  namespace_right_missing "$refused" "$said" >&2
  return 1
}
