#!/usr/bin/env python3
# A TLS terminator in front of a plain loopback server, so tests reach a fake over https and wss.
# Usage: tls_proxy.py CERT KEY LISTEN_PORT TARGET_PORT. Prints "ready" once it listens; serves until killed.
import socket
import ssl
import sys
import threading

cert, key, listen_port, target_port = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", listen_port))
listener.listen(16)
print("ready", flush=True)


def pipe(source, target):
    try:
        while data := source.recv(65536):
            target.sendall(data)
    except OSError:
        pass
    for end in (source, target):
        try:
            end.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def serve(raw):
    try:
        secured = context.wrap_socket(raw, server_side=True)
        upstream = socket.create_connection(("127.0.0.1", target_port))
    except OSError:
        raw.close()
        return
    threading.Thread(target=pipe, args=(upstream, secured), daemon=True).start()
    pipe(secured, upstream)


while True:
    connection, _ = listener.accept()
    threading.Thread(target=serve, args=(connection,), daemon=True).start()
