"""Starts the ident bind helper as any program can, without Brevlo: no arguments, an empty environment, one end
of a packet socket pair as its standard input. Reads what it hands back over the pair.

    python3 bindcaller.py HELPER

Prints what happened in one line. Exit status: 0 the helper handed over a socket listening on port 113 and
exited with 0; 3 the system refused to start the helper (not permitted to run it); 1 anything else (it
said why it had no port, or handed over something else).
"""
import socket
import subprocess
import sys

IDENT_PORT = 113


def main():
    helper = sys.argv[1]
    ours, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)
    try:
        process = subprocess.Popen([helper], stdin=theirs, env={}, close_fds=True)
    except PermissionError as error:
        print(f"cannot start {helper}: {error.strerror}")
        return 3
    theirs.close()
    ours.settimeout(30)
    message, fds, _, _ = socket.recv_fds(ours, 512, 4)
    status = process.wait(30)
    if message[:1] != b"L" or len(fds) != 1:
        print(f"{helper} exited with {status} and handed back {message!r} with {len(fds)} descriptors")
        return 1
    listener = socket.socket(fileno=fds[0])
    port = listener.getsockname()[1]
    listening = listener.getsockopt(socket.SOL_SOCKET, socket.SO_ACCEPTCONN)
    listener.close()
    print(f"{helper} exited with {status} and handed over a socket on port {port}, listening: {bool(listening)}")
    return 0 if port == IDENT_PORT and listening and status == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
