/* The floor of the door's start-up: a C program that does what the door does
 * before its first byte, and no more: it takes the node's lock, reads the
 * same BBS files whole, and writes one byte to descriptor 3.
 * Usage: start_floor LOCK FILE... */
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

int main(int argc, char** argv) {
    static char buffer[64 * 1024];
    if (argc < 2) return 2;
    int lock = open(argv[1], O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0 || flock(lock, LOCK_EX | LOCK_NB) != 0) return 1;
    int n = snprintf(buffer, sizeof buffer, "%ld", (long)getpid());
    if (pwrite(lock, buffer, (size_t)n, 0) != n) return 1;
    for (int i = 2; i < argc; ++i) {
        int fd = open(argv[i], O_RDONLY | O_CLOEXEC);
        if (fd < 0) return 1;
        while (read(fd, buffer, sizeof buffer) > 0) {
        }
        close(fd);
    }
    return write(3, "\f", 1) == 1 ? 0 : 1;
}
