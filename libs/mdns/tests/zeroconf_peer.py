"""The other side of the mDNS namespace tests, through python3-zeroconf.

  zeroconf_peer.py find TYPE ADDRESS SECONDS
      prints "found NAME PORT ADDRESSES ATTRIBUTES" for each service resolved,
      "removed NAME" when one goes, and ends at the first removal.
  zeroconf_peer.py register TYPE ADDRESS NAME PORT SECONDS [k=v]...
      advertises the service for SECONDS, then withdraws it.
"""
import socket
import sys
import threading
import time

from zeroconf import IPVersion, ServiceBrowser, ServiceInfo, ServiceStateChange, Zeroconf


def say(line):
    print(line, flush=True)


def find(kind, address, seconds):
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


def register(kind, address, name, port, seconds, pairs):
    zc = Zeroconf(interfaces=[address], ip_version=IPVersion.V4Only)
    properties = dict(p.split("=", 1) for p in pairs)
    info = ServiceInfo(
        kind + ".local.",
        name + "." + kind + ".local.",
        addresses=[socket.inet_aton(address)],
        port=port,
        properties=properties,
        server="zeroconf-peer.local.",
    )
    zc.register_service(info)
    say("registered " + name)
    time.sleep(seconds)
    zc.unregister_service(info)
    zc.close()


if __name__ == "__main__":
    if sys.argv[1] == "find":
        find(sys.argv[2], sys.argv[3], float(sys.argv[4]))
    else:
        register(sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5]), float(sys.argv[6]), sys.argv[7:])
