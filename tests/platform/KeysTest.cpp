#include "platform/Keys.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/posix/Native.h"
#include "tests/support/KeyUse.h"
#include "tests/support/LastError.h"
#include "tests/support/Pki.h"
#include "tests/support/SoftToken.h"

namespace {

using namespace platform;
using tests::AcquireKey;
using tests::Certificate;
using tests::IsContentSignature;
using tests::KeyType;
using tests::ScriptedPins;
using tests::SignContent;

Certificate Signer(KeyType type, const char* name = "Иван Петров") {
    return tests::Issue({.subject = {{"CN", name}}, .key = tests::TestKey(type)});
}

std::filesystem::path KeyFile(const tests::Profile& profile, const Certificate& certificate) {
    return profile.Stores() / "MY" / (certificate.Thumbprint() + ".key");
}

// As an operation finds it; tokens are not asked.
CertificateContext FindInMy(const Certificate& certificate) {
    const auto store = CertOpenSystemStoreAt(StoreLocation::currentUser, u"MY", false);
    for (const auto& found : CertEnumCertificatesInStore(store))
        if (CopyOf(found.Encoded()) == certificate.Der()) return found;
    return {};
}

int RunCommand(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

struct SigningCase {
    KeyType key;
    HashAlgorithm hash;
    KeyAlgorithm algorithm;
};

TEST(SoftwareKeys, SignWhatOthersVerify) {
    tests::Profile profile;
    for (const auto& [type, hash, algorithm] :
         {SigningCase{KeyType::rsa2048, HashAlgorithm::sha256, KeyAlgorithm::rsa},
          SigningCase{KeyType::rsa2048, HashAlgorithm::sha1, KeyAlgorithm::rsa},
          SigningCase{KeyType::rsa3072, HashAlgorithm::sha512, KeyAlgorithm::rsa},
          SigningCase{KeyType::p256, HashAlgorithm::sha256, KeyAlgorithm::ecdsa},
          SigningCase{KeyType::p256, HashAlgorithm::sha512, KeyAlgorithm::ecdsa},
          SigningCase{KeyType::p384, HashAlgorithm::sha384, KeyAlgorithm::ecdsa},
          SigningCase{KeyType::dsa2048, HashAlgorithm::sha256, KeyAlgorithm::dsa}}) {
        const Certificate signer = Signer(type);
        tests::InstallCertificate(profile, "MY", signer, true);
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

TEST(SoftwareKeys, AreRefusedWhenTheyBelongToAnotherCertificate) {
    tests::Profile profile;
    const Certificate signer = Signer(KeyType::rsa2048);
    tests::InstallCertificate(profile, "MY", signer, true);
    for (const auto& other : {tests::TestKey(KeyType::rsa2048, 1), tests::TestKey(KeyType::p256)}) {
        std::ofstream(KeyFile(profile, signer)) << Certificate(signer.Der(), other).KeyPem();
        EXPECT_FAILS(AcquireKey(FindInMy(signer)), NTE_BAD_KEY_STATE);
    }
    const auto without = CertCreateCertificateContext(signer.Der());
    EXPECT_FALSE(CertHasPrivateKey(without));
    EXPECT_FAILS(AcquireKey(without), CRYPT_E_NO_KEY_PROPERTY);
}

// The decoded key of a file is kept for the next signature, never beyond a change of the file.
TEST(SoftwareKeys, FollowTheFileAtEveryAcquisition) {
    tests::Profile profile;
    const Certificate signer = Signer(KeyType::p256);
    tests::InstallCertificate(profile, "MY", signer, true);
    const auto certificate = FindInMy(signer);
    const auto file = KeyFile(profile, signer);
    const std::string original = tests::ReadFile(file);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // old enough to be kept
    ASSERT_TRUE(AcquireKey(certificate));
    const auto kept = AcquireKey(certificate);
    ASSERT_TRUE(kept);

    // In place, of the same size, with the old time put back: nothing but the change time tells it.
    struct stat before {};
    ASSERT_EQ(stat(file.c_str(), &before), 0);
    std::string other = Certificate(signer.Der(), tests::TestKey(KeyType::p256, 1)).KeyPem();
    ASSERT_EQ(other.size(), original.size());
    std::ofstream(file) << other;
    const timespec times[] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    EXPECT_FAILS(AcquireKey(certificate), NTE_BAD_KEY_STATE);

    std::ofstream(file) << original;
    EXPECT_TRUE(AcquireKey(certificate));
    std::filesystem::remove(file);
    EXPECT_FAILS(AcquireKey(certificate), NTE_BAD_KEY_STATE);
    // A handle that was given out goes on.
    EXPECT_TRUE(IsContentSignature(signer, SignContent(kept->key)));
}

class KeyWithPassphrase : public testing::Test {
  protected:
    void SetUp() override {
        tests::InstallCertificate(profile_, "MY", signer_);
        ASSERT_TRUE(ImportPrivateKey(CertCreateCertificateContext(signer_.Der()), Secret(signer_.Pkcs8()),
                                     Secret("тайна фраза")));
    }
    tests::Profile profile_;
    Certificate signer_ = Signer(KeyType::p256);
};

TEST_F(KeyWithPassphrase, LiesEncryptedForItsOwnerAlone) {
    const auto file = KeyFile(profile_, signer_);
    using std::filesystem::perms;
    EXPECT_EQ(std::filesystem::status(file).permissions(), perms::owner_read | perms::owner_write);
    EXPECT_TRUE(tests::ReadFile(file).starts_with("-----BEGIN ENCRYPTED PRIVATE KEY-----"));
    const std::string read = "openssl pkey -in " + file.string() + " -noout -passin pass:";
    EXPECT_EQ(RunCommand(read + "'тайна фраза'"), 0);
    EXPECT_NE(RunCommand(read + "wrong"), 0);
    EXPECT_EQ(RunCommand("certtool --key-info --password 'тайна фраза' --infile " + file.string()), 0);
}

TEST_F(KeyWithPassphrase, AsksOnceForEachHandle) {
    const auto certificate = FindInMy(signer_);
    EXPECT_TRUE(CertHasPrivateKey(certificate));  // without asking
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

TEST_F(KeyWithPassphrase, TellsAWrongPassphraseAndAUserWhoGivesUp) {
    const auto certificate = FindInMy(signer_);
    for (const char* wrong : {"тайна фрази", "", "ТАЙНА ФРАЗА"}) {
        ScriptedPins user({wrong, "тайна фраза"});
        EXPECT_FAILS(AcquireKey(certificate), ERROR_INVALID_PASSWORD);
        EXPECT_EQ(user.asked.size(), 1U);
    }
    EXPECT_EQ(TokenErrorMessage(ERROR_INVALID_PASSWORD), u"Грешна парола на частния ключ.");
    { const ScriptedPins gone({"тайна фраза"}); }
    EXPECT_FAILS(AcquireKey(certificate), SCARD_W_CANCELLED_BY_USER) << "nobody can be asked";
    ScriptedPins user({std::nullopt});
    EXPECT_FAILS(AcquireKey(certificate), SCARD_W_CANCELLED_BY_USER);
}

// Keys that people already have, as other programs wrote them.
TEST(SoftwareKeys, AreReadInTheFormsThatOthersWrite) {
    tests::Profile profile;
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
        tests::InstallCertificate(profile, "MY", signer);
        const auto plain = profile.Write("plain.pem", signer.KeyPem()), file = KeyFile(profile, signer);
        ASSERT_EQ(RunCommand(std::string("openssl ") + command + " -in " + plain.string() + " -out " + file.string()),
                  0);
        ScriptedPins user({"abc"});
        EXPECT_EQ(AcquireKey(FindInMy(signer)).has_value(), outcome == ERROR_SUCCESS) << command;
        EXPECT_EQ(GetLastError(), outcome) << command;
        std::filesystem::remove(file);
    }
}

TEST(SoftwareKeys, ThatAreDamagedGiveAnErrorOfTheirOwn) {
    tests::Profile profile;
    const Certificate signer = Signer(KeyType::p256);
    tests::InstallCertificate(profile, "MY", signer, true);
    const auto file = KeyFile(profile, signer);
    const std::string whole = tests::ReadFile(file);
    for (const std::string& content :
         {std::string(), std::string("no key at all"), whole.substr(0, whole.size() / 2), signer.Pem(),
          std::string("-----BEGIN PRIVATE KEY-----\nMAA=\n-----END PRIVATE KEY-----\n"),
          std::string("-----BEGIN ENCRYPTED PRIVATE KEY-----\nMAA=\n-----END ENCRYPTED PRIVATE KEY-----\n")}) {
        std::ofstream(file, std::ios::trunc) << content;
        ScriptedPins user({"abc"});
        EXPECT_FAILS(AcquireKey(FindInMy(signer)), CRYPT_E_BAD_ENCODE) << content;
    }
    const tests::Key edwards(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free);
    std::ofstream(file, std::ios::trunc) << Certificate(signer.Der(), edwards).KeyPem();
    EXPECT_FAILS(AcquireKey(FindInMy(signer)), NTE_BAD_ALGID);
}

TEST(ImportPrivateKey, TakesOnlyTheCertificatesOwnKey) {
    tests::Profile profile;
    const Certificate signer = Signer(KeyType::rsa2048), other(signer.Der(), tests::TestKey(KeyType::rsa2048, 1));
    const auto certificate = CertCreateCertificateContext(signer.Der());
    EXPECT_FAILS(ImportPrivateKey(certificate, Secret(other.Pkcs8()), Secret()), NTE_BAD_KEY_STATE);
    Bytes trailing = signer.Pkcs8();
    trailing.push_back(0);
    for (const Bytes& bytes : {Bytes(), Bytes{0x30, 0x00}, trailing}) {
        EXPECT_FAILS(ImportPrivateKey(certificate, Secret(bytes), Secret()), CRYPT_E_BAD_ENCODE);
    }
    EXPECT_FALSE(std::filesystem::exists(KeyFile(profile, signer)));
    ASSERT_TRUE(ImportPrivateKey(certificate, Secret(signer.Pkcs8()), Secret()));
    EXPECT_EQ(std::filesystem::status(profile.Stores() / "MY").permissions(), std::filesystem::perms::owner_all);
    tests::InstallCertificate(profile, "MY", signer);
    EXPECT_TRUE(AcquireKey(FindInMy(signer)));
}

TEST(KeyListing, NamesTheUsersSoftwareKeys) {
    tests::Profile profile;
    EXPECT_FAILS(NCryptEnumKeys(u""), NTE_NO_MORE_ITEMS);
    const Certificate signer = Signer(KeyType::p256);
    tests::InstallCertificate(profile, "MY", signer, true);
    tests::InstallCertificate(profile, "MY", Signer(KeyType::rsa2048, "Без ключ"));
    const auto names = NCryptEnumKeys(u"");
    ASSERT_EQ(names.size(), 1U);
    EXPECT_EQ(names[0].pszAlgid, u"ECDSA");
    EXPECT_EQ(CopyOf(names[0].certificate.Encoded()), signer.Der());
}

// Runs in a process of its own, in which nothing else has loaded a driver.
int SignAndLookForDrivers() {
    tests::Profile profile;
    const Certificate signer = Signer(KeyType::p256);
    tests::InstallCertificate(profile, "MY", signer, true);
    const auto certificate = CertFindBySha1(CertOpenSystemStoreW(u"MY"), Digest(HashAlgorithm::sha1, signer.Der()));
    const auto acquired = AcquireKey(certificate);
    if (!acquired || SignContent(acquired->key).empty()) return 1;
    const std::string maps = tests::ReadFile("/proc/self/maps");
    for (const char* driver : {"p11-kit", "pkcs11", "softhsm"})
        if (maps.find(driver) != std::string::npos) return 2;
    return maps.empty() ? 3 : 0;
}

TEST(SoftwareKeysDeathTest, LeaveTheDriversOfTokensUnloaded) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(SignAndLookForDrivers()), testing::ExitedWithCode(0), "");
}

}  // namespace
