// The floor for a small keep-alive request on this kernel: an epoll loop that answers every read
// with one fixed reply from memory (a 4 KiB body behind a head the size of the media server's),
// with no parsing, no file and no log. Whatever a real server spends per request above this is its
// own work. As many threads as the media server has I/O loops (two on two cores), each with its own
// epoll and its own listening socket on the port (SO_REUSEPORT), as the loops of a real server
// share nothing on the way of a request.
//
// Usage: bare_loop <port> [<threads>]   (listens on 127.0.0.1 only; runs until killed)
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

enum { kBody = 4096, kEvents = 256, kReadBuffer = 16 * 1024 };

static char reply[1024 + kBody];
static size_t replySize;
static unsigned short port;

// A head like the media server's for the same file, so both put the same bytes on the wire.
static void makeReply(void) {
    const char* head =
        "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nCache-Control: public, max-age=3600\r\n"
        "Last-Modified: Thu, 01 Jan 2026 00:00:00 GMT\r\nAccept-Ranges: bytes\r\n"
        "Date: Thu, 01 Jan 2026 00:00:00 GMT\r\nContent-Length: 4096\r\n\r\n";
    replySize = strlen(head);
    memcpy(reply, head, replySize);
    memset(reply + replySize, 'x', kBody);
    replySize += kBody;
}

static int listenOn(void) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    struct sockaddr_in address = {.sin_family = AF_INET, .sin_port = htons(port)};
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, (struct sockaddr*)&address, sizeof address) != 0 || listen(fd, 4096) != 0) {
        perror("bare_loop: listen");
        exit(1);
    }
    return fd;
}

static void* serve(void* unused) {
    (void)unused;
    const int listener = listenOn();
    const int poll = epoll_create1(EPOLL_CLOEXEC);
    struct epoll_event event = {.events = EPOLLIN, .data.fd = listener};
    epoll_ctl(poll, EPOLL_CTL_ADD, listener, &event);
    struct epoll_event ready[kEvents];
    static __thread char input[kReadBuffer];
    for (;;) {
        const int n = epoll_wait(poll, ready, kEvents, -1);
        for (int i = 0; i < n; ++i) {
            const int fd = ready[i].data.fd;
            if (fd == listener) {
                int client;
                while ((client = accept4(listener, NULL, NULL, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0) {
                    const int on = 1;
                    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                    struct epoll_event added = {.events = EPOLLIN, .data.fd = client};
                    epoll_ctl(poll, EPOLL_CTL_ADD, client, &added);
                }
                continue;
            }
            const ssize_t got = read(fd, input, sizeof input);
            if (got == 0 || (got < 0 && errno != EAGAIN)) {
                close(fd);
                continue;
            }
            // A reply the socket does not take whole is not finished: the floor's client (wrk,
            // one request at a time on each connection) never fills a socket buffer with 4 KiB.
            if (got > 0 && write(fd, reply, replySize) < 0 && errno != EAGAIN) close(fd);
        }
    }
    return NULL;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: bare_loop <port> [<threads>]\n");
        return 2;
    }
    port = (unsigned short)atoi(argv[1]);
    const int threads = argc > 2 ? atoi(argv[2]) : 2;
    makeReply();
    pthread_t others[64];
    for (int i = 1; i < threads && i < 64; ++i) pthread_create(&others[i], NULL, serve, NULL);
    serve(NULL);
    return 0;
}
