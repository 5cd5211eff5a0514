/*
 * Makes P-256 certificates with OpenSSL and hands them to Qt as a certificate and key. make()
 * gives a self-signed CA, issuedBy() a server certificate signed by such an identity, and both end
 * in identityOf(), which crosses to Qt through PEM text. A failure at any of these steps ends the
 * process with qFatal, so callers need no error check. TrustedForTest then swaps the process-wide
 * CA list and puts it back.
 */
#include "support/test_tls.h"

#include <QSslConfiguration>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <functional>
#include <memory>

namespace
{

// The free function is part of the type, so the pointer needs no deleter argument; a null pointer
// is not freed.
template <typename T, void (*Free)(T *)> using Owned = std::unique_ptr<T, std::integral_constant<decltype(Free), Free>>;

// Collects what `write` puts into a memory BIO. OpenSSL's PEM writers return 1 on success;
// otherwise the result is empty, which identityOf() then reports as an unreadable identity.
QByteArray pemOf(const std::function<int(BIO *)> &write)
{
    Owned<BIO, BIO_free_all> bio(BIO_new(BIO_s_mem()));
    if (!bio || write(bio.get()) != 1)
        return {};
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    // `data` points into the BIO's own buffer, so the bytes are copied before the BIO is freed.
    return QByteArray(data, qsizetype(size));
}

// Adds one extension from its text form. Without an `issuer` the certificate stands in as its own,
// as a self-signed one needs. X509_add_ext stores a copy, so the extension made here is still
// freed here.
bool addExtension(X509 *certificate, int nid, const char *value, X509 *issuer = nullptr)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer ? issuer : certificate, certificate, nullptr, nullptr, 0);
    Owned<X509_EXTENSION, X509_EXTENSION_free> extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    return extension && X509_add_ext(certificate, extension.get(), -1) == 1;
}

TestTlsIdentity identityOf(X509 *certificate, EVP_PKEY *key)
{
    TestTlsIdentity identity;
    identity.certificate = QSslCertificate(pemOf([&](BIO *bio) { return PEM_write_bio_X509(bio, certificate); }));
    identity.key = QSslKey(pemOf([&](BIO *bio) {
                               return PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
                           }),
                           QSsl::Ec);
    if (identity.certificate.isNull() || identity.key.isNull())
        qFatal("TestTlsIdentity: Qt cannot read the identity");
    return identity;
}

} // namespace

TestTlsIdentity TestTlsIdentity::make()
{
    Owned<EVP_PKEY, EVP_PKEY_free> key(EVP_EC_gen("P-256"));
    Owned<X509, X509_free> certificate(X509_new());
    if (!key || !certificate)
        qFatal("TestTlsIdentity: no key or certificate");
    X509 *x = certificate.get();
    // The field counts from zero: 2 means X.509 version 3, which extensions require.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    // Valid from an hour ago until a day ahead, so a small clock difference does no harm.
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 24 * 3600);
    X509_set_pubkey(x, key.get());
    X509_NAME *name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("127.0.0.1"), -1, -1,
                               0);
    // Issuer equals subject, which together with signing by its own key makes the certificate
    // self-signed.
    X509_set_issuer_name(x, name);
    if (!addExtension(x, NID_basic_constraints, "critical,CA:TRUE") ||
        !addExtension(x, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost") ||
        X509_sign(x, key.get(), EVP_sha256()) == 0)
        qFatal("TestTlsIdentity: cannot sign the certificate");

    return identityOf(x, key.get());
}

TestTlsIdentity TestTlsIdentity::issuedBy(const TestTlsIdentity &issuer, const char *subjectAltName)
{
    // Qt's objects return to OpenSSL as PEM. BIO_new_mem_buf does not copy, so both byte arrays
    // must outlive their BIOs.
    const QByteArray issuerPem = issuer.certificate.toPem();
    const QByteArray issuerKeyPem = issuer.key.toPem();
    Owned<BIO, BIO_free_all> certificateBio(BIO_new_mem_buf(issuerPem.constData(), int(issuerPem.size())));
    Owned<BIO, BIO_free_all> keyBio(BIO_new_mem_buf(issuerKeyPem.constData(), int(issuerKeyPem.size())));
    Owned<X509, X509_free> issuerCertificate(PEM_read_bio_X509(certificateBio.get(), nullptr, nullptr, nullptr));
    Owned<EVP_PKEY, EVP_PKEY_free> issuerKey(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
    Owned<EVP_PKEY, EVP_PKEY_free> key(EVP_EC_gen("P-256"));
    Owned<X509, X509_free> certificate(X509_new());
    if (!issuerCertificate || !issuerKey || !key || !certificate)
        qFatal("TestTlsIdentity: no issuer, key or certificate");
    X509 *x = certificate.get();
    X509_set_version(x, 2);
    // make() uses serial 1 under the same issuer name, so the issuer and this certificate stay
    // distinct.
    ASN1_INTEGER_set(X509_get_serialNumber(x), 2);
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 24 * 3600);
    X509_set_pubkey(x, key.get());
    X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>("Tivalo test server"), -1, -1, 0);
    // Must equal the issuer's subject, or a client cannot link this certificate to the CA it
    // trusts.
    X509_set_issuer_name(x, X509_get_subject_name(issuerCertificate.get()));
    // The signature covers all the fields, so signing comes last; X509_sign returns the
    // signature's size, or 0 on failure.
    if (!addExtension(x, NID_basic_constraints, "critical,CA:FALSE", issuerCertificate.get()) ||
        !addExtension(x, NID_subject_alt_name, subjectAltName, issuerCertificate.get()) ||
        X509_sign(x, issuerKey.get(), EVP_sha256()) == 0)
        qFatal("TestTlsIdentity: cannot sign the certificate");

    return identityOf(x, key.get());
}

TrustedForTest::TrustedForTest(const QSslCertificate &certificate)
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // Taken before the addition, for the destructor to restore.
    m_before = configuration.caCertificates();
    configuration.addCaCertificate(certificate);
    QSslConfiguration::setDefaultConfiguration(configuration);
}

TrustedForTest::~TrustedForTest()
{
    // Starts from the current configuration, so other settings changed meanwhile survive, but the
    // CA list goes back whole. Objects whose lives overlap must therefore end in reverse order.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates(m_before);
    QSslConfiguration::setDefaultConfiguration(configuration);
}
