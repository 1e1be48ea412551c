// The client end, in this process, of a connection a loopback test server
// accepted: a test whose client and server share the process reads from
// it what the client did to its socket, rather than guessing that from how
// long something took.
#pragma once

// The descriptor of this process's socket connected to `serverFd`'s local
// address from `serverFd`'s peer address; -1 when there is none (the client
// is another process, or has closed its end). The number is only borrowed:
// the client may close it at any time.
int ClientEndOf(int serverFd);

// Whether the client end of `serverFd`'s connection has its cork on
// (TCP_CORK), so that a partial segment written to it waits for the cork
// to come off or for the kernel's ceiling; false when there is no client
// end in this process.
bool ClientEndCorked(int serverFd);

// The descriptor of this process's socket connected to 127.0.0.1:`port`;
// -1 when there is none. Borrowed, as above.
int SocketConnectedTo(int port);
