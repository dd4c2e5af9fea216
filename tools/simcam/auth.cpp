#include "tools/simcam/auth.h"

#include "platform/base/base64.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <map>
#include <strings.h>

namespace simcam {

std::string randomHex(size_t bytes, bool upperCase)
{
    std::vector<uint8_t> random(bytes);
    if (RAND_bytes(random.data(), static_cast<int>(bytes)) != 1)
        return {};
    return toHex(random, upperCase);
}

namespace {

bool constantTimeEqual(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// The key="value" or key=value fields of a Digest header.
std::map<std::string, std::string> digestFields(std::string_view text)
{
    std::map<std::string, std::string> fields;
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && (text[at] == ' ' || text[at] == ','))
            ++at;
        const size_t equals = text.find('=', at);
        if (equals == std::string_view::npos)
            break;
        std::string key(text.substr(at, equals - at));
        std::string value;
        at = equals + 1;
        if (at < text.size() && text[at] == '"') {
            const size_t close = text.find('"', at + 1);
            if (close == std::string_view::npos)
                break;
            value = text.substr(at + 1, close - at - 1);
            at = close + 1;
        } else {
            const size_t comma = text.find(',', at);
            value = text.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at);
            at = comma == std::string_view::npos ? text.size() : comma;
        }
        while (!key.empty() && key.back() == ' ')
            key.pop_back();
        fields[key] = value;
    }
    return fields;
}

} // namespace

std::string md5Hex(std::string_view text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr) != 1)
        return {};
    return toHex({digest, length}, false);
}

Authenticator::Authenticator() : nonce_(randomHex(16, false)), opaque_(randomHex(8, false)) {}

bool Authenticator::authorised(const CameraConfig& camera, const RtspRequest& request) const
{
    if (camera.auth == AuthMode::None)
        return true;
    const std::string* header = request.header("Authorization");
    if (header == nullptr)
        return false;
    const bool basicAllowed = camera.auth == AuthMode::Basic || camera.auth == AuthMode::Any;
    const bool digestAllowed = camera.auth == AuthMode::Digest || camera.auth == AuthMode::Any;
    if (basicAllowed && startsWithNoCase(*header, "Basic ")) {
        const auto decoded = platform::base64Decode(std::string_view(*header).substr(6));
        return decoded && constantTimeEqual(*decoded, camera.user + ":" + camera.password);
    }
    if (digestAllowed && startsWithNoCase(*header, "Digest "))
        return checkDigest(camera, request.method, std::string_view(*header).substr(7));
    return false;
}

bool Authenticator::checkDigest(const CameraConfig& camera, const std::string& method,
                                std::string_view text) const
{
    auto fields = digestFields(text);
    if (nonce_.empty() || !constantTimeEqual(fields["nonce"], nonce_) || fields["username"] != camera.user ||
        fields["realm"] != kRealm)
        return false;
    const std::string ha1 = md5Hex(camera.user + ":" + kRealm + ":" + camera.password);
    const std::string ha2 = md5Hex(method + ":" + fields["uri"]);
    std::string expected;
    if (fields.contains("qop")) {
        if (fields["qop"] != "auth")
            return false;
        expected = md5Hex(ha1 + ":" + nonce_ + ":" + fields["nc"] + ":" + fields["cnonce"] + ":auth:" + ha2);
    } else {
        expected = md5Hex(ha1 + ":" + nonce_ + ":" + ha2);
    }
    return !expected.empty() && constantTimeEqual(fields["response"], expected);
}

std::vector<std::string> Authenticator::challenges(const CameraConfig& camera) const
{
    // A camera without a login that refuses one anyway asks for Basic.
    const AuthMode mode = camera.auth == AuthMode::None ? AuthMode::Basic : camera.auth;
    std::vector<std::string> lines;
    if (mode == AuthMode::Digest || mode == AuthMode::Any)
        lines.push_back(std::string("Digest realm=\"") + kRealm + "\", nonce=\"" + nonce_ + "\", opaque=\"" +
                        opaque_ + "\", qop=\"auth\", algorithm=MD5");
    if (mode == AuthMode::Basic || mode == AuthMode::Any)
        lines.push_back(std::string("Basic realm=\"") + kRealm + "\"");
    return lines;
}

} // namespace simcam
