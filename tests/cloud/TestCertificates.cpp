/*
 * Creates a throw-away TLS setup as files in dir using the openssl command line. It makes a
 * self-signed CA, then a server key and signing request, then a server certificate signed by that
 * CA with the given subjectAltName. The function returns the paths of the CA certificate, server
 * certificate and server key.
 */
#include "TestCertificates.h"

#include <stdexcept>
#include <vector>

#include "ChildProcess.h"
#include "Files.h"

namespace torvex::test {

namespace {

void openssl(std::vector<std::string> args) {
    args.insert(args.begin(), "openssl");
    // args[1] is the openssl subcommand after the inserted program name, for example "req" or
    // "x509".
    if (runQuietly(args) != 0) throw std::runtime_error("openssl " + args[1] + " failed");
}

}  // namespace

TestCertificates makeTestCertificates(const std::filesystem::path& dir, const std::string& subjectAltNames) {
    std::filesystem::create_directories(dir);
    auto at = [&dir](const char* name) { return (dir / name).string(); };
    // Every key is a P-256 elliptic-curve key written without encryption (-nodes), so it can be
    // loaded without a passphrase.
    const std::vector<std::string> ecKey{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};

    std::vector<std::string> ca{"req", "-x509"};
    ca.insert(ca.end(), ecKey.begin(), ecKey.end());
    ca.insert(ca.end(), {"-keyout", at("ca.key"), "-out", at("ca.pem"), "-days", "2", "-subj", "/CN=torvex test CA",
                         "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
    openssl(ca);

    std::vector<std::string> request{"req"};
    request.insert(request.end(), ecKey.begin(), ecKey.end());
    request.insert(request.end(), {"-keyout", at("server.key"), "-out", at("server.csr"), "-subj", "/CN=torvex test service"});
    openssl(request);

    // The extension file marks the certificate as a non-CA server certificate for subjectAltNames.
    // -CAcreateserial lets openssl create the serial file the CA needs for signing.
    writeFile(dir / "server.ext", "subjectAltName=" + subjectAltNames +
                                      "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
    openssl({"x509", "-req", "-in", at("server.csr"), "-CA", at("ca.pem"), "-CAkey", at("ca.key"), "-CAcreateserial",
             "-out", at("server.pem"), "-days", "2", "-extfile", at("server.ext")});
    return {at("ca.pem"), at("server.pem"), at("server.key")};
}

}  // namespace torvex::test
