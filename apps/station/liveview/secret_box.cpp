#include "apps/station/liveview/secret_box.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "apps/station/core/files/text_encoding.h"
#include "apps/station/core/logging/logging.h"

namespace {

constexpr size_t NonceSize = 12;
constexpr size_t TagSize = 16;

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// Bytes that are wiped when they go.
class SecureBytes {
public:
    explicit SecureBytes(size_t size) : bytes_(size) {}
    ~SecureBytes() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }
    SecureBytes(const SecureBytes&) = delete;
    SecureBytes& operator=(const SecureBytes&) = delete;

    unsigned char* data() { return bytes_.data(); }
    size_t size() const { return bytes_.size(); }
    void resize(size_t size) { bytes_.resize(size); }

private:
    std::vector<unsigned char> bytes_;
};

bool readAll(int fd, unsigned char* bytes, size_t size)
{
    while (size > 0) {
        const ssize_t got = ::read(fd, bytes, size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

bool writeAll(int fd, const unsigned char* bytes, size_t size)
{
    while (size > 0) {
        const ssize_t put = ::write(fd, bytes, size);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        bytes += put;
        size -= static_cast<size_t>(put);
    }
    return true;
}

std::optional<std::vector<unsigned char>> decodeBase64(std::string_view text)
{
    if (text.empty() || text.size() % 4 != 0)
        return std::nullopt;
    std::vector<unsigned char> bytes(text.size() / 4 * 3);
    const int length = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                       static_cast<int>(text.size()));
    if (length < 0)
        return std::nullopt;
    const size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
    bytes.resize(static_cast<size_t>(length) - padding);
    return bytes;
}

std::string encodeBase64(const std::vector<unsigned char>& bytes)
{
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                       static_cast<int>(bytes.size()));
    text.resize(static_cast<size_t>(length));
    return text;
}

} // namespace

SecretBox::SecretBox(std::string keyFilePath) : keyFilePath_(std::move(keyFilePath)) {}

SecretBox::~SecretBox()
{
    OPENSSL_cleanse(key_.data(), key_.size());
}

bool SecretBox::isSealed(std::wstring_view stored)
{
    return stored.starts_with(Marker);
}

std::optional<std::wstring> SecretBox::seal(std::wstring_view secret)
{
    if (secret.empty())
        return std::wstring();
    std::lock_guard lock(mutex_);
    if (!haveKey())
        return std::nullopt;
    std::string plain = toUtf8(secret);
    std::vector<unsigned char> sealed(NonceSize + plain.size() + TagSize);
    unsigned char* nonce = sealed.data();
    unsigned char* cipherText = nonce + NonceSize;
    unsigned char* tag = cipherText + plain.size();
    CipherContext context(EVP_CIPHER_CTX_new());
    int length = 0;
    int finalLength = 0;
    const bool done =
        context && RAND_bytes(nonce, NonceSize) == 1 &&
        EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key_.data(), nonce) == 1 &&
        EVP_EncryptUpdate(context.get(), cipherText, &length,
                          reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size())) == 1 &&
        EVP_EncryptFinal_ex(context.get(), cipherText + length, &finalLength) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, TagSize, tag) == 1;
    OPENSSL_cleanse(plain.data(), plain.size());
    if (!done)
        return std::nullopt;
    return std::wstring(Marker) + fromUtf8(encodeBase64(sealed));
}

std::optional<std::wstring> SecretBox::open(std::wstring_view stored)
{
    if (!isSealed(stored))
        return std::wstring(stored);
    const auto sealed = decodeBase64(toUtf8(stored.substr(std::wstring_view(Marker).size())));
    if (!sealed || sealed->size() < NonceSize + TagSize)
        return std::nullopt;
    std::lock_guard lock(mutex_);
    if (!haveKey())
        return std::nullopt;
    const unsigned char* nonce = sealed->data();
    const unsigned char* cipherText = nonce + NonceSize;
    const size_t cipherSize = sealed->size() - NonceSize - TagSize;
    std::vector<unsigned char> tag(cipherText + cipherSize, cipherText + cipherSize + TagSize);
    SecureBytes plain(cipherSize + 1);
    CipherContext context(EVP_CIPHER_CTX_new());
    int length = 0;
    int finalLength = 0;
    const bool done =
        context && EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key_.data(), nonce) == 1 &&
        EVP_DecryptUpdate(context.get(), plain.data(), &length, cipherText, static_cast<int>(cipherSize)) ==
            1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, TagSize, tag.data()) == 1 &&
        EVP_DecryptFinal_ex(context.get(), plain.data() + length, &finalLength) == 1;
    if (!done)
        return std::nullopt;
    return fromUtf8(std::string_view(reinterpret_cast<const char*>(plain.data()),
                                     static_cast<size_t>(length + finalLength)));
}

bool SecretBox::haveKey()
{
    if (!keyLoaded_)
        keyLoaded_ = readKey() || (errno == ENOENT && createKey());
    return keyLoaded_;
}

bool SecretBox::readKey()
{
    const int fd = ::open(keyFilePath_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status {};
    const bool read = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
                      status.st_size == static_cast<off_t>(KeySize) && readAll(fd, key_.data(), KeySize);
    ::close(fd);
    if (!read) {
        logError("the password key file %s cannot be used", keyFilePath_.c_str());
        errno = EINVAL;
    }
    return read;
}

bool SecretBox::createKey()
{
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(keyFilePath_).parent_path(), ignored);
    // Written under a temporary name and linked into place, so that a key file is either whole or
    // absent, and a key that another process made first wins.
    std::string temporary = keyFilePath_ + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return false;
    const bool written = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && RAND_bytes(key_.data(), KeySize) == 1 &&
                         writeAll(fd, key_.data(), KeySize) && ::fsync(fd) == 0;
    ::close(fd);
    const bool linked = written && ::link(temporary.c_str(), keyFilePath_.c_str()) == 0;
    const int linkError = errno;
    ::unlink(temporary.c_str());
    if (linked)
        return true;
    OPENSSL_cleanse(key_.data(), key_.size());
    return written && linkError == EEXIST && readKey();
}
