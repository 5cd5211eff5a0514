#pragma once

#include <QSslCertificate>
#include <QSslKey>

// A TLS identity for loopback test servers, made when a test runs (no key is kept in the
// repository): a self-signed certificate for 127.0.0.1 and "localhost" with its P-256 key.
// A client trusts it only when the test adds the certificate to the CA certificates it uses.
struct TestTlsIdentity {
    QSslCertificate certificate;
    QSslKey key;

    static TestTlsIdentity make();
    // A certificate for `subjectAltName` (OpenSSL's text, such as "IP:127.0.0.1") signed by
    // `issuer`, with a key of its own: trusted by a client that trusts the issuer alone.
    static TestTlsIdentity issuedBy(const TestTlsIdentity &issuer,
                                    const char *subjectAltName = "IP:127.0.0.1,DNS:localhost");
};

// Adds a CA certificate to the process's default TLS configuration (which every socket made
// afterwards starts from) for the life of this object.
class TrustedForTest
{
  public:
    explicit TrustedForTest(const QSslCertificate &certificate);
    ~TrustedForTest();
    TrustedForTest(const TrustedForTest &) = delete;
    TrustedForTest &operator=(const TrustedForTest &) = delete;

  private:
    QList<QSslCertificate> m_before;
};
