// The QR code generator the setup page draws the Serving URL with: Kazuhiko Arase's qrcode.js
// (MIT), read at build time from Debian's node-qrcode-generator and built in, so the page works
// on a clinic network without the internet.
#pragma once

#include <string_view>

namespace qms {

// The library's JavaScript, checked at build time to hold nothing that could end its <script>.
extern const std::string_view kQrLibrary;

}  // namespace qms
