#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

struct ssl_ctx_st;

namespace testing {

// A SQL Server on 127.0.0.1 as far as the first packet of a login, to see what a client sends to whoever answers in
// its place. It answers the pre-login, offering encryption when it has a certificate and none when it has not; with
// encryption it makes the TLS handshake inside pre-login packets, as SQL Server does, with the certificate it was
// given (at most TLS 1.2, as SQL Server speaks before TDS 8). Then it reads one packet, inside TLS or in the clear,
// keeps it when it is a login, and hangs up. It serves every connection made to it (a client may ask again), one
// after the other, on a thread of its own, until it goes.
class FakeTdsServer {
public:
    struct Certificate {
        QString certificateFile; // PEM: the server's certificate (and the authorities' below it, if any)
        QString keyFile;         // PEM: its private key
    };
    struct Seen {
        int connections = 0;
        int handshakes = 0;         // TLS handshakes completed
        QByteArray loginInTls;      // the login packet (header and body) that arrived inside TLS
        QByteArray loginInTheClear; // the login packet that arrived without encryption
    };

    explicit FakeTdsServer(std::optional<Certificate> certificate);
    ~FakeTdsServer();
    FakeTdsServer(const FakeTdsServer&) = delete;
    FakeTdsServer& operator=(const FakeTdsServer&) = delete;

    // 0 when the server could not listen.
    quint16 port() const { return m_port; }
    Seen seen() const;

private:
    void serve();
    void serveConnection(int fd);

    ssl_ctx_st* m_tls = nullptr; // with a certificate
    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stopping{false};
    mutable std::mutex m_mutex;
    Seen m_seen;
    std::thread m_thread;
};

} // namespace testing
