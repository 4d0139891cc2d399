#include "update/update_test_server.h"

#include <wincrypt.h>

#include <cstdio>
#include <vector>

#include "support/win_test_support.h"

namespace test_support {

const UpdateTestServer& update_test_server() {
    static const UpdateTestServer server = [] {
        UpdateTestServer s;
        s.dir = environment(L"VORLITH_BUILD_DIR") + L"\\update-server";
        const std::string ports = read_file(s.dir + L"\\ports.txt");
        s.ready = std::sscanf(ports.c_str(), "%u %u %u", &s.trusted, &s.untrusted, &s.plain) == 3;
        return s;
    }();
    return server;
}

std::wstring server_url(const wchar_t* scheme, unsigned port, const wchar_t* path) {
    return std::wstring(scheme) + L"://127.0.0.1:" + std::to_wstring(port) + path;
}

std::string server_requests() {
    return read_file(update_test_server().dir + L"\\requests.log");
}

namespace {

// Removes test CAs of earlier runs (the same subject, other bytes) from one registry "Root" store
// (deleting through the system collection store does nothing under Wine 8). Wine's chain
// builder takes the first certificate whose subject matches, so a stale one would hide the new one.
void remove_stale_test_cas(DWORD location, const std::string& der) {
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0, location, L"Root");
    if (store == nullptr) return;
    std::vector<PCCERT_CONTEXT> stale;
    PCCERT_CONTEXT found = nullptr;
    while ((found = CertEnumCertificatesInStore(store, found)) != nullptr) {
        wchar_t name[128] = {};
        CertGetNameStringW(found, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, 128);
        const bool same =
            found->cbCertEncoded == der.size() && memcmp(found->pbCertEncoded, der.data(), der.size()) == 0;
        if (wcscmp(name, L"Vorlith test CA") == 0 && !same)
            stale.push_back(CertDuplicateCertificateContext(found));
    }
    for (PCCERT_CONTEXT old : stale)
        CertDeleteCertificateFromStore(old); // frees the context too
    CertCloseStore(store, 0);
}

} // namespace

bool trust_test_ca() {
    const std::string der = read_file(update_test_server().dir + L"\\ca.der");
    if (der.empty()) return false;
    remove_stale_test_cas(CERT_SYSTEM_STORE_CURRENT_USER, der);
    remove_stale_test_cas(CERT_SYSTEM_STORE_LOCAL_MACHINE, der);
    // The machine's "Root" store: Wine 8's chain engine consults it (the current user's store alone
    // was not enough). This prefix belongs to the test build tree only.
    HCERTSTORE store =
        CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
    if (store == nullptr) return false;
    const BOOL added = CertAddEncodedCertificateToStore(
        store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()), static_cast<DWORD>(der.size()),
        CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    CertCloseStore(store, 0);
    return added != FALSE;
}

} // namespace test_support
