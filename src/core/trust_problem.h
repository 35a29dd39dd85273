// Why Tarnwell would not talk to a host. The core says it; the windows put it in words.
#pragma once

namespace tarnwell::core {

enum class TrustProblem {
    Expired,       // the certificate's time is over
    NotYetValid,   // the certificate's time has not begun
    WrongHost,     // the certificate was made for another host name
    UnknownIssuer, // signed by an authority neither the system nor the extra CA file holds
    SelfSigned,    // signed by nobody but itself
    Revoked,
    Unverifiable, // any other fault of the certificate or its chain
    Downgrade,    // a redirect from https to http
    ClearText,    // plain http to a host other than this computer (or a scheme that is neither)
};

} // namespace tarnwell::core
