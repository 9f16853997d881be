#!/bin/sh
# usage: own_network.sh COMMAND [ARGUMENT...]
#
# Runs COMMAND in a network of its own: a new network namespace (in a new
# user namespace, mapped to root, for a user who is not root) whose only
# interface is loopback, brought up. The Link peers a test opens there meet
# each other and no peer of another test run or of a player running on the
# machine. LUMENPLAY_OWN_NETWORK=1 tells COMMAND that it got one.
#
# Where the machine allows no such namespace (user namespaces turned off, a
# container that forbids unshare, no ip), COMMAND runs on the machine's
# network as it is.
if [ "$(id -u)" -eq 0 ]; then
  user=""
else
  user="--map-root-user"
fi
ip=$(command -v ip 2>/dev/null)
for candidate in /usr/sbin/ip /sbin/ip; do
  if [ -z "$ip" ] && [ -x "$candidate" ]; then ip=$candidate; fi
done
# The trial tells a namespace refused apart from COMMAND's own failure.
if [ -n "$ip" ] && unshare --net $user "$ip" link set lo up 2>/dev/null; then
  LUMENPLAY_OWN_NETWORK=1 exec unshare --net $user sh -c '"$0" link set lo up && exec "$@"' "$ip" "$@"
fi
exec "$@"
