# An independent Noise_NNpsk0_25519_ChaChaPoly_BLAKE2s peer over python3-cryptography
# and hashlib.blake2s, driven line by line on stdin:
#   start <i|r> <psk hex> <prologue hex>   a new handshake as initiator or responder
#   write <payload hex>                    prints the next message in hex
#   read <message hex>                     prints the payload in hex, or "error"
#   hash                                   prints the handshake hash in hex
import hashlib
import sys

from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives.asymmetric.x25519 import X25519PrivateKey, X25519PublicKey
from cryptography.hazmat.primitives.ciphers.aead import ChaCha20Poly1305
from cryptography.hazmat.primitives import serialization

NAME = b"Noise_NNpsk0_25519_ChaChaPoly_BLAKE2s"


def blake2s(data):
    return hashlib.blake2s(data).digest()


def hmac(key, data):
    key = key.ljust(64, b"\0")
    inner = blake2s(bytes(b ^ 0x36 for b in key) + data)
    return blake2s(bytes(b ^ 0x5C for b in key) + inner)


def hkdf(ck, ikm, n):
    temp = hmac(ck, ikm)
    out, prev = [], b""
    for i in range(1, n + 1):
        prev = hmac(temp, prev + bytes([i]))
        out.append(prev)
    return out


class Cipher:
    def __init__(self, key=None):
        self.key, self.n = key, 0

    def nonce(self):
        return b"\0" * 4 + self.n.to_bytes(8, "little")

    def encrypt(self, ad, plaintext):
        if self.key is None:
            return plaintext
        out = ChaCha20Poly1305(self.key).encrypt(self.nonce(), plaintext, ad)
        self.n += 1
        return out

    def decrypt(self, ad, ciphertext):
        if self.key is None:
            return ciphertext
        out = ChaCha20Poly1305(self.key).decrypt(self.nonce(), ciphertext, ad)
        self.n += 1
        return out


def public_bytes(key):
    return key.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)


class Peer:
    def __init__(self, initiator, psk, prologue):
        self.initiator, self.psk = initiator, psk
        self.h = blake2s(NAME)
        self.ck = self.h
        self.cipher = Cipher()
        self.mix_hash(prologue)
        self.e = X25519PrivateKey.generate()
        self.re = None
        self.step = 0
        self.transport = None

    def mix_hash(self, data):
        self.h = blake2s(self.h + data)

    def mix_key(self, ikm):
        self.ck, k = hkdf(self.ck, ikm, 2)
        self.cipher = Cipher(k)

    def mix_key_and_hash(self, ikm):
        self.ck, temp_h, k = hkdf(self.ck, ikm, 3)
        self.mix_hash(temp_h)
        self.cipher = Cipher(k)

    def ee(self):
        self.mix_key(self.e.exchange(X25519PublicKey.from_public_bytes(self.re)))

    def split(self):
        k1, k2 = hkdf(self.ck, b"", 2)
        first, second = Cipher(k1), Cipher(k2)
        self.transport = (first, second) if self.initiator else (second, first)

    def write(self, payload):
        if self.transport:
            return self.transport[0].encrypt(b"", payload)
        if self.step == 0:
            self.mix_key_and_hash(self.psk)
        e = public_bytes(self.e)
        self.mix_hash(e)
        self.mix_key(e)
        if self.step == 1:
            self.ee()
        ct = self.cipher.encrypt(self.h, payload)
        self.mix_hash(ct)
        self.step += 1
        if self.step == 2:
            self.split()
        return e + ct

    def read(self, message):
        if self.transport:
            return self.transport[1].decrypt(b"", message)
        if self.step == 0:
            self.mix_key_and_hash(self.psk)
        self.re = message[:32]
        self.mix_hash(self.re)
        self.mix_key(self.re)
        if self.step == 1:
            self.ee()
        payload = self.cipher.decrypt(self.h, message[32:])
        self.mix_hash(message[32:])
        self.step += 1
        if self.step == 2:
            self.split()
        return payload


peer = None
for line in sys.stdin:
    words = line.split()
    if not words:
        continue
    if words[0] == "start":
        peer = Peer(words[1] == "i", bytes.fromhex(words[2]), bytes.fromhex(words[3] if len(words) > 3 else ""))
        print("ok")
    elif words[0] == "write":
        print(peer.write(bytes.fromhex(words[1] if len(words) > 1 else "")).hex())
    elif words[0] == "read":
        try:
            print(peer.read(bytes.fromhex(words[1] if len(words) > 1 else "")).hex())
        except (InvalidTag, ValueError):
            print("error")
    elif words[0] == "hash":
        print(peer.h.hex())
    sys.stdout.flush()
