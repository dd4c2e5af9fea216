#include "libs/rtsp/authenticator.h"

#include "libs/rtsp/text_util.h"
#include "platform/base/base64.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>

namespace rtsp {

std::string md5HexDigest(std::string_view text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr) != 1)
        return {};
    static constexpr char hex[] = "0123456789abcdef";
    std::string result;
    for (unsigned int i = 0; i < length; ++i) {
        result += hex[digest[i] >> 4];
        result += hex[digest[i] & 15];
    }
    return result;
}

namespace {

// Parses 'name=value' or 'name="value"' pairs separated by commas after the scheme word.
void readParameters(std::string_view text, AuthChallenge& challenge, bool& md5)
{
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == ',' || text[i] == '\t'))
            ++i;
        size_t nameStart = i;
        while (i < text.size() && text[i] != '=' && text[i] != ',')
            ++i;
        std::string_view name = trim(text.substr(nameStart, i - nameStart));
        std::string value;
        if (i < text.size() && text[i] == '=') {
            ++i;
            while (i < text.size() && text[i] == ' ')
                ++i;
            if (i < text.size() && text[i] == '"') {
                ++i;
                while (i < text.size() && text[i] != '"') {
                    if (text[i] == '\\' && i + 1 < text.size())
                        ++i;
                    value += text[i++];
                }
                ++i;
            } else {
                size_t valueStart = i;
                while (i < text.size() && text[i] != ',')
                    ++i;
                value = std::string(trim(text.substr(valueStart, i - valueStart)));
            }
        }
        if (equalsNoCase(name, "realm"))
            challenge.realm = value;
        else if (equalsNoCase(name, "nonce"))
            challenge.nonce = value;
        else if (equalsNoCase(name, "opaque"))
            challenge.opaque = value;
        else if (equalsNoCase(name, "algorithm"))
            md5 = equalsNoCase(value, "MD5");
        else if (equalsNoCase(name, "qop")) {
            for (std::string_view option : splitTrimmed(value, ','))
                if (equalsNoCase(option, "auth"))
                    challenge.qopAuth = true;
        }
    }
}

} // namespace

AuthChallenge chooseChallenge(const std::vector<std::string_view>& headerValues)
{
    AuthChallenge basic;
    for (std::string_view value : headerValues) {
        value = trim(value);
        size_t space = value.find(' ');
        std::string_view scheme = value.substr(0, space);
        std::string_view rest =
            space == std::string_view::npos ? std::string_view{} : value.substr(space + 1);
        if (equalsNoCase(scheme, "Digest")) {
            AuthChallenge digest;
            bool md5 = true;
            readParameters(rest, digest, md5);
            if (md5 && !digest.nonce.empty()) {
                digest.scheme = AuthChallenge::Scheme::Digest;
                return digest;
            }
        } else if (equalsNoCase(scheme, "Basic") && basic.scheme == AuthChallenge::Scheme::None) {
            bool unused = true;
            readParameters(rest, basic, unused);
            basic.scheme = AuthChallenge::Scheme::Basic;
        }
    }
    return basic;
}

void Authenticator::setCredentials(std::string user, std::string password)
{
    user_ = std::move(user);
    password_ = std::move(password);
}

void Authenticator::setChallenge(AuthChallenge challenge)
{
    challenge_ = std::move(challenge);
    nonceCount_ = 0;
}

std::string Authenticator::headerValue(std::string_view method, std::string_view uri)
{
    if (challenge_.scheme == AuthChallenge::Scheme::Basic)
        return "Basic " + platform::base64Encode(user_ + ":" + password_);
    if (challenge_.scheme != AuthChallenge::Scheme::Digest)
        return {};
    std::string ha1 = md5HexDigest(user_ + ":" + challenge_.realm + ":" + password_);
    std::string ha2 = md5HexDigest(std::string(method) + ":" + std::string(uri));
    std::string value = "Digest username=\"" + user_ + "\", realm=\"" + challenge_.realm + "\", nonce=\"" +
                        challenge_.nonce + "\", uri=\"" + std::string(uri) + "\"";
    if (challenge_.qopAuth) {
        char count[9];
        std::snprintf(count, sizeof count, "%08x", ++nonceCount_);
        std::string cnonce = fixedClientNonce_;
        if (cnonce.empty()) {
            unsigned char random[8] = {};
            RAND_bytes(random, sizeof random);
            cnonce =
                md5HexDigest(std::string_view(reinterpret_cast<char*>(random), sizeof random)).substr(0, 16);
        }
        std::string response =
            md5HexDigest(ha1 + ":" + challenge_.nonce + ":" + count + ":" + cnonce + ":auth:" + ha2);
        value += ", response=\"" + response + "\", qop=auth, nc=" + count + ", cnonce=\"" + cnonce + "\"";
    } else {
        value += ", response=\"" + md5HexDigest(ha1 + ":" + challenge_.nonce + ":" + ha2) + "\"";
    }
    if (!challenge_.opaque.empty())
        value += ", opaque=\"" + challenge_.opaque + "\"";
    return value + ", algorithm=MD5";
}

} // namespace rtsp
