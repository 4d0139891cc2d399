#pragma once
// The local servers started by the update_server fixture (update_server.sh): their ports, the
// requests they saw, and trust in the test CA inside this Wine prefix only.
#include <windows.h>

#include <string>

namespace test_support {

struct UpdateTestServer {
    bool ready = false;
    unsigned trusted = 0;   // HTTPS, certificate from the test CA
    unsigned untrusted = 0; // HTTPS, self-signed, never trusted
    unsigned plain = 0;     // plain HTTP
    std::wstring dir;
};

// Reads the ports once.
const UpdateTestServer& update_test_server();

// "<scheme>://127.0.0.1:<port><path>".
std::wstring server_url(const wchar_t* scheme, unsigned port, const wchar_t* path);

// The requests.log lines so far ("trusted /latest.txt").
std::string server_requests();

// Adds the test CA to the current user's "Root" store of this prefix (removing test CAs of earlier
// runs); false when it could not be read or added.
bool trust_test_ca();

} // namespace test_support
