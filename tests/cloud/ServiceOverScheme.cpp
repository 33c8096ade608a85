/*
 * Starts a BuildServiceProcess over http or https. For https, the constructor trusts the CA shared
 * by the whole program, and start() passes the matching certificates to the service in its
 * settings.
 */
#include "ServiceOverScheme.h"

#include "support/TempDirectory.h"
#include "TestCertificates.h"

namespace torvex::test {

namespace {

const TestCertificates& sharedCertificates() {
    // Function-local statics create the certificates on first use and keep their directory until
    // the program exits, so every https instance shares one authority.
    static TempDirectory dir;
    static const TestCertificates certificates = makeTestCertificates(dir.path());
    return certificates;
}

}  // namespace

ServiceOverScheme::ServiceOverScheme(const std::string& scheme) : https_(scheme == "https") {
    if (https_) trust_.emplace(sharedCertificates().caFile);
}

const std::string& ServiceOverScheme::start(const std::filesystem::path& dir, BuildServiceProcess::Settings settings) {
    if (https_) settings.tls = &sharedCertificates();
    service_.emplace(dir, settings);
    return service_->url();
}

}  // namespace torvex::test
