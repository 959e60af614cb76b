"""The other side of the mDNS namespace tests, through python3-zeroconf.

  zeroconf_peer.py find TYPE ADDRESS SECONDS
      prints "found NAME PORT ADDRESSES ATTRIBUTES" for each service resolved,
      "removed NAME" when one goes, and ends at the first removal.
  zeroconf_peer.py register TYPE ADDRESS NAME PORT SECONDS [k=v]...
      advertises the service for SECONDS, then withdraws it.
  zeroconf_peer.py vanish TYPE ADDRESS NAME PORT SECONDS [k=v]...
      the same with TTLs of 2 s, and ends without a goodbye, as a device
      that drops off the network.
  zeroconf_peer.py ask SOURCE TARGET TYPE WORD   (plain sockets, no zeroconf)
      sends a plain DNS query for TYPE's PTR records from SOURCE (any port) to
      TARGET port 5353 and prints "answer" when a reply naming WORD comes back
      within a second and a half, else "no answer".
"""
import os
import socket
import struct
import sys
import threading
import time



def say(line):
    print(line, flush=True)


def find(kind, address, seconds):
    from zeroconf import IPVersion, ServiceBrowser, ServiceStateChange, Zeroconf

    zc = Zeroconf(interfaces=[address], ip_version=IPVersion.V4Only)
    gone = threading.Event()

    def changed(zeroconf, service_type, name, state_change):
        instance = name[: -len(service_type) - 1]
        if state_change is ServiceStateChange.Added:
            info = zeroconf.get_service_info(service_type, name, timeout=3000)
            if info is None:
                say("unresolved " + instance)
                return
            attrs = ",".join(
                k.decode() + "=" + (v or b"").decode() for k, v in info.properties.items()
            )
            say("found %s %d %s %s" % (instance, info.port, ",".join(info.parsed_addresses()), attrs))
        elif state_change is ServiceStateChange.Removed:
            say("removed " + instance)
            gone.set()

    ServiceBrowser(zc, kind + ".local.", handlers=[changed])
    gone.wait(seconds)
    zc.close()


def register(kind, address, name, port, seconds, pairs, vanish=False):
    from zeroconf import IPVersion, ServiceInfo, Zeroconf

    zc = Zeroconf(interfaces=[address], ip_version=IPVersion.V4Only)
    properties = dict(p.split("=", 1) for p in pairs)
    info = ServiceInfo(
        kind + ".local.",
        name + "." + kind + ".local.",
        addresses=[socket.inet_aton(address)],
        port=port,
        properties=properties,
        server="zeroconf-peer.local.",
        host_ttl=2 if vanish else 120,
        other_ttl=2 if vanish else 4500,
    )
    zc.register_service(info)
    say("registered " + name)
    time.sleep(seconds)
    if vanish:
        os._exit(0)
    zc.unregister_service(info)
    zc.close()


def ask(source, target, kind, word):
    name = b"".join(bytes([len(l)]) + l.encode() for l in (kind + ".local").split(".")) + b"\0"
    query = struct.pack(">HHHHHH", 4242, 0, 1, 0, 0, 0) + name + struct.pack(">HH", 12, 1)
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind((source, 0))
    sock.settimeout(1.5)
    sock.sendto(query, (target, 5353))
    try:
        data, _ = sock.recvfrom(9000)
        say("answer" if word.encode() in data and data[:2] == struct.pack(">H", 4242) else "other reply")
    except socket.timeout:
        say("no answer")


if __name__ == "__main__":
    if sys.argv[1] == "ask":
        ask(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5])
    elif sys.argv[1] == "find":
        find(sys.argv[2], sys.argv[3], float(sys.argv[4]))
    else:
        register(sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5]), float(sys.argv[6]), sys.argv[7:],
                 vanish=sys.argv[1] == "vanish")
