#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rtsp {

// One WWW-Authenticate challenge of a reply.
struct AuthChallenge {
    enum class Scheme { None, Basic, Digest };
    Scheme scheme = Scheme::None;
    std::string realm;
    std::string nonce;
    std::string opaque;
    bool qopAuth = false; // the server offered qop "auth"
};

// Picks the challenge to answer from all WWW-Authenticate values of a reply: Digest with MD5
// (or no algorithm named) before Basic. Scheme None when none is usable.
AuthChallenge chooseChallenge(const std::vector<std::string_view>& headerValues);

// Builds Authorization header values for one user once a server has challenged.
class Authenticator {
public:
    void setCredentials(std::string user, std::string password);
    bool hasCredentials() const { return !user_.empty() || !password_.empty(); }
    // A new challenge replaces the previous one and restarts the nonce count.
    void setChallenge(AuthChallenge challenge);
    // The client nonce of Digest with qop: a fixed one reproduces a published exchange; empty (the
    // default) makes a random one for every request.
    void setClientNonce(std::string clientNonce) { fixedClientNonce_ = std::move(clientNonce); }
    bool challenged() const { return challenge_.scheme != AuthChallenge::Scheme::None; }
    const AuthChallenge& challenge() const { return challenge_; }
    // The value for "Authorization: " of a request; empty before any challenge.
    std::string headerValue(std::string_view method, std::string_view uri);

private:
    std::string user_;
    std::string password_;
    AuthChallenge challenge_;
    uint32_t nonceCount_ = 0;
    std::string fixedClientNonce_;
};

// Lower-case hexadecimal MD5 of text.
std::string md5HexDigest(std::string_view text);

} // namespace rtsp
