// clmis-test-relay TARGET-PORT DELAY-MS: passes loopback connections on to TARGET-PORT with DELAY-MS added in each
// direction, for trying the launcher against a far server by hand. Prints the port it listens on; ends on Ctrl+C.
#include "Relay.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 3 || std::strcmp(argv[1], "--help") == 0) {
        std::fprintf(argc == 2 ? stdout : stderr, "usage: clmis-test-relay TARGET-PORT DELAY-MS\n");
        return argc == 2 ? 0 : 2;
    }
    const long target = std::strtol(argv[1], nullptr, 10);
    const long delay = std::strtol(argv[2], nullptr, 10);
    if (target <= 0 || target > 65535 || delay < 0) {
        std::fprintf(stderr, "clmis-test-relay: a port from 1 to 65535 and a delay of 0 ms or more\n");
        return 2;
    }
    testing::Relay relay{std::uint16_t(target), std::chrono::milliseconds(delay)};
    if (relay.port() == 0) {
        std::perror("clmis-test-relay");
        return 1;
    }
    std::printf("%u\n", unsigned(relay.port()));
    std::fflush(stdout);
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    int received = 0;
    sigwait(&signals, &received);
    std::printf("%ld round trips\n", relay.roundTrips());
    return 0;
}
