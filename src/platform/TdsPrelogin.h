#pragma once

#include <QString>
#include <chrono>

namespace platform {

// What a SQL Server answers to the first message of a connection (TDS's pre-login) about encryption.
enum class TdsEncryptionOffer {
    Offered,    // it would encrypt (whether it must or may)
    NotOffered, // it has no certificate, or encryption is off: it would go on in the clear
    NoAnswer,   // nothing that reads as a pre-login answer (no connection, silence, something else answered)
};

// Asks the server at host:port whether it would encrypt, as a connection begins, and closes the connection without
// going further: nothing of the login is sent. For the message of an encrypted connection that failed, whose
// driver (FreeTDS) says only that it failed. Waits at most timeout for the connection and the answer.
TdsEncryptionOffer askTdsEncryption(const QString& host, int port, std::chrono::milliseconds timeout);

} // namespace platform
