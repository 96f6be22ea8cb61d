#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

namespace testing {

// A socket that listens on a free port of 127.0.0.1, and that port; -1 when none could be made.
int listenOnLoopback(int backlog, std::uint16_t* port);

// A TCP relay on the loopback for trying the launcher against a far server: it accepts on a port of its own and
// passes each connection on to the target port, holding every piece it passes for a fixed delay in each direction
// (the latency of a distant link), and it can fall silent (a server or a link that stops answering without closing
// anything). It counts the round trips it carries: a piece from the client after the server has answered.
class Relay {
public:
    Relay(std::uint16_t targetPort, std::chrono::milliseconds delayEachWay);
    ~Relay();
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    // Where clients connect: 0 when the relay could not listen.
    std::uint16_t port() const { return m_port; }
    // While silent, nothing is passed on in either direction (it waits, and goes on when no longer silent).
    void setSilent(bool silent);
    // While answers are held, what the client sends goes on to the server, and what the server sends back waits
    // (a link that loses the answers): it goes on when they are no longer held.
    void setAnswersHeld(bool held);
    // Round trips carried so far, over all connections.
    long roundTrips() const { return m_roundTrips; }
    void resetRoundTrips() { m_roundTrips = 0; }

private:
    void run();

    std::uint16_t m_targetPort;
    std::chrono::milliseconds m_delay;
    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    std::uint16_t m_port = 0;
    std::atomic<bool> m_silent{false};
    std::atomic<bool> m_answersHeld{false};
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_roundTrips{0};
    std::thread m_thread;
};

} // namespace testing
