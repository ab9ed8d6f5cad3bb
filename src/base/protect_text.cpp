/*
 * Seals short secrets to this computer with AES-256-GCM and turns them back, falling back to plain
 * Base64 when no key can be made. ProtectText and UnprotectText go through Seal and Open, and each
 * of those derives a fresh key from the machine id with HKDF-SHA256 and runs RunGcm with it. The
 * key lives in a self-wiping Key for that one call only. The machine id comes from the override
 * path when one is set, else from the system files in turn; the override is shared state guarded
 * by g_pathMutex. A sealed blob is the magic, a random 12-byte nonce, the ciphertext and a 16-byte
 * tag.
 */
#include "base/protect_text.h"

#include "base/base64.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <climits>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr std::string_view kSystemMachineIdPath = "/etc/machine-id";
constexpr std::string_view kDbusMachineIdPath = "/var/lib/dbus/machine-id";
constexpr std::string_view kMagic = "PVX1";
constexpr std::string_view kSalt = "VarnokData3.0";
constexpr std::string_view kInfo = "parvex-protect";
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
// A machine id is 33 bytes; anything far larger is not one.
constexpr std::size_t kMaxMachineIdSize = 4096;

std::mutex g_pathMutex;
std::string g_machineIdPathOverride;

// The override, or the system's files in the order they are looked for.
std::vector<std::string> MachineIdPaths() {
    // The list is built under the lock and returned by value, so the files are read without
    // holding it.
    std::lock_guard lock(g_pathMutex);
    if (!g_machineIdPathOverride.empty()) {
        return {g_machineIdPathOverride};
    }
    return {std::string(kSystemMachineIdPath), std::string(kDbusMachineIdPath)};
}

std::optional<std::string> ReadMachineIdFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    // One byte beyond the limit is asked for: when all 4097 arrive, the file is too large and is
    // refused.
    std::string id(kMaxMachineIdSize + 1, '\0');
    in.read(id.data(), static_cast<std::streamsize>(id.size()));
    id.resize(static_cast<std::size_t>(in.gcount()));
    if (in.bad() || id.size() > kMaxMachineIdSize) {
        return std::nullopt;
    }
    // Trailing line ends are dropped, so "abc\n" and "abc" give the same key; a file of nothing
    // but newlines counts as missing, and the next path is tried.
    while (!id.empty() && (id.back() == '\n' || id.back() == '\r')) {
        id.pop_back();
    }
    if (id.empty()) {
        return std::nullopt;
    }
    return id;
}

// Some containers have an empty /etc/machine-id but keep the older D-Bus copy.
std::optional<std::string> ReadMachineId() {
    for (const std::string& path : MachineIdPaths()) {
        if (std::optional<std::string> id = ReadMachineIdFile(path)) {
            return id;
        }
    }
    return std::nullopt;
}

// The key wipes itself, so it does not linger in freed memory.
class Key {
public:
    Key() = default;
    ~Key() { OPENSSL_cleanse(m_bytes.data(), m_bytes.size()); }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    unsigned char* Data() { return m_bytes.data(); }

private:
    std::array<unsigned char, kKeySize> m_bytes{};
};

struct KdfFree {
    void operator()(EVP_KDF* kdf) const { EVP_KDF_free(kdf); }
};
struct KdfCtxFree {
    void operator()(EVP_KDF_CTX* ctx) const { EVP_KDF_CTX_free(ctx); }
};
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// OSSL_PARAM takes a non-const pointer; the view's bytes are passed without copying and must
// outlive the derive call.
OSSL_PARAM OctetParam(const char* name, std::string_view bytes) {
    return OSSL_PARAM_construct_octet_string(name, const_cast<char*>(bytes.data()), bytes.size());
}

// HKDF-SHA256 of this computer's machine id.
bool DeriveMachineKey(Key& key) {
    const std::optional<std::string> machineId = ReadMachineId();
    if (!machineId) {
        return false;
    }
    const std::unique_ptr<EVP_KDF, KdfFree> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
    if (!kdf) {
        return false;
    }
    const std::unique_ptr<EVP_KDF_CTX, KdfCtxFree> ctx(EVP_KDF_CTX_new(kdf.get()));
    if (!ctx) {
        return false;
    }
    // A writable array because the UTF-8 parameter takes a non-const pointer; size 0 lets OpenSSL
    // measure the string.
    char digestName[] = "SHA256";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digestName, 0),
        OctetParam(OSSL_KDF_PARAM_KEY, *machineId),
        OctetParam(OSSL_KDF_PARAM_SALT, kSalt),
        OctetParam(OSSL_KDF_PARAM_INFO, kInfo),
        OSSL_PARAM_construct_end(),
    };
    // The machine id is the input key material and the two constants are the salt and info, so one
    // computer always derives the same 32 bytes.
    return EVP_KDF_derive(ctx.get(), key.Data(), kKeySize, params) == 1;
}

const unsigned char* Bytes(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

unsigned char* Bytes(std::string& text) {
    return reinterpret_cast<unsigned char*>(text.data());
}

// AES-256-GCM from `input` to `output` (of the same size), with the magic as associated data.
// Encrypting fills `tag`; decrypting succeeds only when `tag` authenticates the input.
bool RunGcm(bool encrypt, Key& key, const unsigned char* nonce, const unsigned char* input,
            std::size_t size, unsigned char* output, unsigned char* tag) {
    const int enc = encrypt ? 1 : 0;
    const CipherCtx ctx(EVP_CIPHER_CTX_new());
    int length = 0;
    // The cipher is chosen first, then the 12-byte nonce length is set before key and nonce are
    // given; the magic goes in as associated data with no output, so a blob with another header
    // fails authentication.
    if (!ctx ||
        EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, enc) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize),
                            nullptr) != 1 ||
        EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, key.Data(), nonce, enc) != 1 ||
        EVP_CipherUpdate(ctx.get(), nullptr, &length, Bytes(kMagic),
                         static_cast<int>(kMagic.size())) != 1) {
        return false;
    }
    if (size > 0 &&
        EVP_CipherUpdate(ctx.get(), output, &length, input, static_cast<int>(size)) != 1) {
        return false;
    }
    // On decryption the expected tag must be set before the final call, which is where it is
    // checked.
    if (!encrypt && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize),
                                        tag) != 1) {
        return false;
    }
    if (EVP_CipherFinal_ex(ctx.get(), output + size, &length) != 1) {
        return false;
    }
    return !encrypt || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG,
                                           static_cast<int>(kTagSize), tag) == 1;
}

// Magic, nonce, ciphertext, tag.
std::optional<std::string> Seal(std::string_view plain) {
    // RunGcm passes sizes as int, so the whole blob must fit in one: the bound leaves room for the
    // 32 bytes around the ciphertext.
    if (plain.size() > static_cast<std::size_t>(INT_MAX) - kMagic.size() - kNonceSize - kTagSize) {
        return std::nullopt;
    }
    Key key;
    if (!DeriveMachineKey(key)) {
        return std::nullopt;
    }
    // For 10 plain bytes the blob is 4 + 12 + 10 + 16 = 42 bytes, which ProtectText turns into 56
    // Base64 characters.
    std::string blob(kMagic.size() + kNonceSize + plain.size() + kTagSize, '\0');
    blob.replace(0, kMagic.size(), kMagic);
    unsigned char* nonce = Bytes(blob) + kMagic.size();
    unsigned char* cipher = nonce + kNonceSize;
    if (RAND_bytes(nonce, static_cast<int>(kNonceSize)) != 1 ||
        !RunGcm(true, key, nonce, Bytes(plain), plain.size(), cipher, cipher + plain.size())) {
        return std::nullopt;
    }
    return blob;
}

// The plain bytes of a blob sealed on this computer; nullopt for anything else.
std::optional<std::string> Open(std::string_view blob) {
    // Fewer than 32 bytes cannot hold header, nonce and tag; the upper bound keeps the int casts
    // in RunGcm in range.
    if (blob.size() < kMagic.size() + kNonceSize + kTagSize ||
        blob.substr(0, kMagic.size()) != kMagic ||
        blob.size() > static_cast<std::size_t>(INT_MAX)) {
        return std::nullopt;
    }
    const unsigned char* nonce = Bytes(blob) + kMagic.size();
    const unsigned char* cipher = nonce + kNonceSize;
    // The tag is the last 16 bytes and everything between nonce and tag is ciphertext, so a
    // 42-byte blob yields 10 plain bytes.
    const std::size_t cipherSize = blob.size() - kMagic.size() - kNonceSize - kTagSize;
    // The tag control takes a non-const pointer, though it only reads from it.
    std::array<unsigned char, kTagSize> tag{};
    std::copy_n(cipher + cipherSize, kTagSize, tag.begin());

    Key key;
    if (!DeriveMachineKey(key)) {
        return std::nullopt;
    }
    std::string plain(cipherSize, '\0');
    if (!RunGcm(false, key, nonce, cipher, cipherSize, Bytes(plain), tag.data())) {
        // Decryption writes plaintext before the tag is checked, so bytes that failed
        // authentication are wiped before the string is freed.
        OPENSSL_cleanse(plain.data(), plain.size());
        return std::nullopt;
    }
    return plain;
}

} // namespace

std::string ProtectText(std::string_view text) {
    // Without a machine id, or on an OpenSSL failure, the text is stored as plain Base64;
    // UnprotectText later returns it decoded, because Open finds no authenticated blob in it.
    if (std::optional<std::string> blob = Seal(text)) {
        return Base64Encode(*blob);
    }
    return Base64Encode(text);
}

std::string UnprotectText(std::string_view text) {
    std::string bytes = Base64Decode(text);
    if (std::optional<std::string> plain = Open(bytes)) {
        return std::move(*plain);
    }
    return bytes;
}

// Takes the lock, so a derivation in progress reads either the old path list or the new one.
void SetMachineIdPathForTesting(std::string path) {
    std::lock_guard lock(g_pathMutex);
    g_machineIdPathOverride = std::move(path);
}
