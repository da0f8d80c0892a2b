#include "platform/Keys.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "platform/posix/Native.h"
#include "tests/support/ChainWorld.h"
#include "tests/support/KeyUse.h"
#include "tests/support/LastError.h"
#include "tests/support/Process.h"
#include "tests/support/SoftToken.h"

namespace {

using namespace platform;
using namespace tests;
namespace fs = std::filesystem;

Certificate Signer(KeyType type, const char* name = "Иван Петров") {
    return Issue({.subject = {{"CN", name}}, .key = TestKey(type)});
}
fs::path KeyFile(const Profile& profile, const Certificate& certificate) {
    return profile.Stores() / "MY" / (certificate.Thumbprint() + ".key");
}
// As an operation finds it; tokens are not asked.
CertificateContext FindInMy(const Certificate& certificate) {
    return CertFindBySha1(CertOpenSystemStoreAt(StoreLocation::currentUser, u"MY", false),
                          posix::Sha1Of(ContextOf(certificate)));
}
// Over the shell, so that a command stands here as a person types it.
bool Runs(const std::string& command) {
    return RunProgram({"sh", "-c", command}).status == 0;
}

// A user with a certificate in MY and its key in a file.
class SoftwareKeys : public testing::Test {
  protected:
    SoftwareKeys() { InstallCertificate(profile_, "MY", signer_, true); }
    void WriteKey(const std::string& content) const { std::ofstream(file_, std::ios::trunc) << content; }
    Profile profile_;
    const Certificate signer_ = Signer(KeyType::p256);
    const fs::path file_ = KeyFile(profile_, signer_);
};

TEST_F(SoftwareKeys, SignWhatOthersVerify) {
    const std::tuple<KeyType, HashAlgorithm, KeyAlgorithm> cases[] = {
        {KeyType::rsa2048, HashAlgorithm::sha256, KeyAlgorithm::rsa},
        {KeyType::rsa2048, HashAlgorithm::sha1, KeyAlgorithm::rsa},
        {KeyType::rsa3072, HashAlgorithm::sha512, KeyAlgorithm::rsa},
        {KeyType::p256, HashAlgorithm::sha256, KeyAlgorithm::ecdsa},
        {KeyType::p256, HashAlgorithm::sha512, KeyAlgorithm::ecdsa},
        {KeyType::p384, HashAlgorithm::sha384, KeyAlgorithm::ecdsa},
        {KeyType::dsa2048, HashAlgorithm::sha256, KeyAlgorithm::dsa}};
    for (const auto& [type, hash, algorithm] : cases) {
        const Certificate signer = Signer(type);
        InstallCertificate(profile_, "MY", signer, true);
        const auto certificate = FindInMy(signer);
        ASSERT_TRUE(CertHasPrivateKey(certificate));
        const auto acquired = AcquireKey(certificate);
        ASSERT_TRUE(acquired) << std::hex << GetLastError();
        EXPECT_EQ(acquired->dwKeySpec, CERT_NCRYPT_KEY_SPEC);
        EXPECT_EQ(acquired->key.Algorithm(), algorithm);
        EXPECT_TRUE(acquired->key.IsExportable());
        EXPECT_EQ(acquired->key.Backend()->PublicKeyInfo(), signer.PublicKeyInfo());
        const Bytes signature = SignContent(acquired->key, hash);
        EXPECT_LE(signature.size(), acquired->key.SignatureSize());
        EXPECT_TRUE(IsContentSignature(signer, signature, hash));
        EXPECT_FAILS(NCryptSignHash(acquired->key, hash, Bytes(DigestSize(hash) - 1)), ERROR_INVALID_PARAMETER);
    }
    EXPECT_FAILS(NCryptSignHash(PrivateKey(), HashAlgorithm::sha256, Bytes(32)), ERROR_INVALID_HANDLE);
}

TEST_F(SoftwareKeys, AreRefusedWhenTheyBelongToAnotherCertificateOrAreDamaged) {
    for (const auto& other : {TestKey(KeyType::p256, 1), TestKey(KeyType::rsa2048)}) {
        WriteKey(Certificate(signer_.Der(), other).KeyPem());
        EXPECT_FAILS(AcquireKey(FindInMy(signer_)), NTE_BAD_KEY_STATE);
    }
    EXPECT_FALSE(CertHasPrivateKey(ContextOf(signer_)));
    EXPECT_FAILS(AcquireKey(ContextOf(signer_)), CRYPT_E_NO_KEY_PROPERTY);
    const std::string whole = signer_.KeyPem();
    for (const std::string& content :
         {std::string(), std::string("no key at all"), whole.substr(0, whole.size() / 2), signer_.Pem(),
          std::string("-----BEGIN PRIVATE KEY-----\nMAA=\n-----END PRIVATE KEY-----\n"),
          std::string("-----BEGIN ENCRYPTED PRIVATE KEY-----\nMAA=\n-----END ENCRYPTED PRIVATE KEY-----\n")}) {
        WriteKey(content);
        ScriptedPins user({"abc"});
        EXPECT_FAILS(AcquireKey(FindInMy(signer_)), CRYPT_E_BAD_ENCODE) << content;
    }
    const Key edwards(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free);
    WriteKey(Certificate(signer_.Der(), edwards).KeyPem());
    EXPECT_FAILS(AcquireKey(FindInMy(signer_)), NTE_BAD_ALGID);
}

// The decoded key of a file is kept for the next signature, never beyond a change of the file.
TEST_F(SoftwareKeys, FollowTheFileAtEveryAcquisition) {
    const auto certificate = FindInMy(signer_);
    const std::string original = ReadFile(file_),
                      other = Certificate(signer_.Der(), TestKey(KeyType::p256, 1)).KeyPem();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // old enough to be kept
    ASSERT_TRUE(AcquireKey(certificate));
    const auto kept = AcquireKey(certificate);
    ASSERT_TRUE(kept);

    // In place, of the same size, with the old time put back: nothing but the change time tells it.
    struct stat before {};
    ASSERT_EQ(stat(file_.c_str(), &before), 0);
    ASSERT_EQ(other.size(), original.size());
    WriteKey(other);
    const timespec times[] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, file_.c_str(), times, 0), 0);
    EXPECT_FAILS(AcquireKey(certificate), NTE_BAD_KEY_STATE);
    WriteKey(original);
    EXPECT_TRUE(AcquireKey(certificate));
    fs::remove(file_);
    EXPECT_FAILS(AcquireKey(certificate), NTE_BAD_KEY_STATE);
    // A handle that was given out goes on.
    EXPECT_TRUE(IsContentSignature(signer_, SignContent(kept->key)));
}

// Keys that people already have, as other programs wrote them.
TEST_F(SoftwareKeys, AreReadInTheFormsThatOthersWrite) {
    const std::tuple<KeyType, const char*, ErrorCode> forms[] = {
        {KeyType::rsa2048, "pkcs8 -topk8 -scrypt -passout pass:abc", ERROR_SUCCESS},
        {KeyType::p384, "pkcs8 -topk8 -v2 aes-128-cbc -v2prf hmacWithSHA1 -passout pass:abc", ERROR_SUCCESS},
        {KeyType::rsa2048, "rsa -traditional -aes256 -passout pass:abc", ERROR_SUCCESS},
        {KeyType::p256, "ec -aes128 -passout pass:abc", ERROR_SUCCESS},
        {KeyType::rsa2048, "rsa -traditional", ERROR_SUCCESS},
        {KeyType::dsa2048, "dsa", ERROR_SUCCESS},
        // An algorithm that only the library's old provider has is no wrong passphrase.
        {KeyType::rsa2048, "pkcs8 -topk8 -v1 PBE-SHA1-RC2-40 -provider legacy -provider default -passout pass:abc",
         NTE_BAD_ALGID},
    };
    for (const auto& [type, command, outcome] : forms) {
        const Certificate signer = Signer(type);
        InstallCertificate(profile_, "MY", signer);
        const std::string plain = profile_.Write("plain.pem", signer.KeyPem());
        const fs::path file = KeyFile(profile_, signer);
        ASSERT_TRUE(Runs(std::string("openssl ") + command + " -in " + plain + " -out " + file.string()));
        ScriptedPins user({"abc"});
        EXPECT_EQ(AcquireKey(FindInMy(signer)).has_value(), outcome == ERROR_SUCCESS) << command;
        EXPECT_EQ(GetLastError(), outcome) << command;
        fs::remove(file);
    }
}

class KeyWithPassphrase : public testing::Test {
  protected:
    void SetUp() override {
        InstallCertificate(profile_, "MY", signer_);
        ASSERT_TRUE(ImportPrivateKey(ContextOf(signer_), Secret(signer_.Pkcs8()), Secret("тайна фраза")));
    }
    Profile profile_;
    const Certificate signer_ = Signer(KeyType::p256);
};

TEST_F(KeyWithPassphrase, LiesEncryptedForItsOwnerAlone) {
    const auto file = KeyFile(profile_, signer_);
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0600));
    EXPECT_TRUE(ReadFile(file).starts_with("-----BEGIN ENCRYPTED PRIVATE KEY-----"));
    const std::string read = "openssl pkey -in " + file.string() + " -noout -passin pass:";
    EXPECT_TRUE(Runs(read + "'тайна фраза'"));
    EXPECT_FALSE(Runs(read + "wrong"));
    EXPECT_TRUE(Runs("certtool --key-info --password 'тайна фраза' --infile " + file.string()));
}

TEST_F(KeyWithPassphrase, AsksOnceForEachHandleAndTellsAWrongOneAndAUserWhoGivesUp) {
    const auto certificate = FindInMy(signer_);
    EXPECT_TRUE(CertHasPrivateKey(certificate));  // without asking
    {
        ScriptedPins user({"тайна фраза", "тайна фраза"});
        const auto acquired = AcquireKey(certificate);
        ASSERT_TRUE(acquired) << std::hex << GetLastError();
        ASSERT_EQ(user.asked.size(), 1U);
        EXPECT_EQ(user.asked[0].kind, PinRequest::Kind::keyPassphrase);
        EXPECT_EQ(user.asked[0].subject, u"Иван Петров");
        for (int i = 0; i < 2; ++i)
            EXPECT_TRUE(IsContentSignature(signer_, SignContent(acquired->key)));
        EXPECT_EQ(user.asked.size(), 1U);
        EXPECT_TRUE(AcquireKey(certificate));
        EXPECT_EQ(user.asked.size(), 2U);  // nothing was kept of the first handle
    }
    EXPECT_FAILS(AcquireKey(certificate), SCARD_W_CANCELLED_BY_USER) << "nobody can be asked";
    for (const char* wrong : {"тайна фрази", "", "ТАЙНА ФРАЗА"}) {
        ScriptedPins user({wrong, "тайна фраза"});
        EXPECT_FAILS(AcquireKey(certificate), ERROR_INVALID_PASSWORD);
        EXPECT_EQ(user.asked.size(), 1U);
    }
    EXPECT_EQ(TokenErrorMessage(ERROR_INVALID_PASSWORD), u"Грешна парола на частния ключ.");
    ScriptedPins user({std::nullopt});
    EXPECT_FAILS(AcquireKey(certificate), SCARD_W_CANCELLED_BY_USER);
}

TEST(ImportPrivateKey, TakesOnlyTheCertificatesOwnKey) {
    const Profile profile;
    const Certificate signer = Signer(KeyType::rsa2048), other(signer.Der(), TestKey(KeyType::rsa2048, 1));
    const auto certificate = ContextOf(signer);
    EXPECT_FAILS(ImportPrivateKey(certificate, Secret(other.Pkcs8()), Secret()), NTE_BAD_KEY_STATE);
    Bytes trailing = signer.Pkcs8();
    trailing.push_back(0);
    for (const Bytes& bytes : {Bytes(), Bytes{0x30, 0x00}, trailing})
        EXPECT_FAILS(ImportPrivateKey(certificate, Secret(bytes), Secret()), CRYPT_E_BAD_ENCODE);
    EXPECT_FALSE(fs::exists(KeyFile(profile, signer)));
    ASSERT_TRUE(ImportPrivateKey(certificate, Secret(signer.Pkcs8()), Secret()));
    EXPECT_EQ(fs::status(profile.Stores() / "MY").permissions(), fs::perms::owner_all);
    InstallCertificate(profile, "MY", signer);
    EXPECT_TRUE(AcquireKey(FindInMy(signer)));
}

TEST(KeyListing, NamesTheUsersSoftwareKeys) {
    const Profile profile;
    EXPECT_FAILS(NCryptEnumKeys(u""), NTE_NO_MORE_ITEMS);
    const Certificate signer = Signer(KeyType::p256);
    InstallCertificate(profile, "MY", signer, true);
    InstallCertificate(profile, "MY", Signer(KeyType::rsa2048, "Без ключ"));
    const auto names = NCryptEnumKeys(u"");
    ASSERT_EQ(names.size(), 1U);
    EXPECT_EQ(names[0].pszAlgid, u"ECDSA");
    EXPECT_EQ(names[0].certificate, ContextOf(signer));
}

// Runs in a process of its own, in which nothing else has loaded a driver.
int SignAndLookForDrivers() {
    const Profile profile;
    const Certificate signer = Signer(KeyType::p256);
    InstallCertificate(profile, "MY", signer, true);
    const auto certificate = CertFindBySha1(CertOpenSystemStoreW(u"MY"), posix::Sha1Of(ContextOf(signer)));
    const auto acquired = AcquireKey(certificate);
    if (!acquired || SignContent(acquired->key).empty()) return 1;
    const std::string maps = ReadFile("/proc/self/maps");
    for (const char* driver : {"p11-kit", "pkcs11", "softhsm"})
        if (maps.find(driver) != std::string::npos) return 2;
    return maps.empty() ? 3 : 0;
}

TEST(SoftwareKeysDeathTest, LeaveTheDriversOfTokensUnloaded) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(SignAndLookForDrivers()), testing::ExitedWithCode(0), "");
}

}  // namespace
