// The least a logger can do: the temperature poll once a second over a
// serial line and its two-byte answer read back, with plain system calls.
// The baseline for the logger's own cost.
//   bench_bare_poll PORT

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <thread>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const int fd = ::open(argv[1], O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return 1;
    termios line{};
    ::tcgetattr(fd, &line);
    ::cfmakeraw(&line);
    ::cfsetspeed(&line, B9600);
    ::tcsetattr(fd, TCSANOW, &line);
    const unsigned char poll[3] = {0xAA, 0x00, 0x00};
    auto next = std::chrono::steady_clock::now();
    for (;;) {
        next += std::chrono::seconds(1);
        if (::write(fd, poll, sizeof poll) != sizeof poll)
            return 1;
        unsigned char answer[2];
        std::size_t got = 0;
        while (got < sizeof answer) {
            pollfd readable{fd, POLLIN, 0};
            if (::poll(&readable, 1, 1000) <= 0)
                break;
            const ssize_t n = ::read(fd, answer + got, sizeof answer - got);
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        std::this_thread::sleep_until(next);
    }
}
