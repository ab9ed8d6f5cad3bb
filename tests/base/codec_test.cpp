/*
 * Tests hex text, Base64 encoding and decoding, and the MD5 and SHA-1 digests against known
 * vectors and malformed input. AllBytes supplies every byte value for coverage loops, and
 * DigestCases supplies one table that both digest tests walk. Base64 has two decoders that must
 * agree: on bad text the checked one returns nullopt and the other returns an empty string.
 */
#include "base/base64.h"
#include "base/hex_text.h"
#include "base/message_digest.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// All 256 byte values, so NULs and bytes >= 0x80 are covered.
std::string AllBytes() {
    std::string bytes;
    for (int i = 0; i < 256; ++i) {
        bytes.push_back(static_cast<char>(i));
    }
    return bytes;
}

} // namespace

TEST(HexText, TwoUpperCaseDigitsPerByte) {
    struct Case {
        std::string bytes;
        std::string hex;
    };
    // Literals with a NUL carry the s suffix so the std::string keeps every byte; a plain literal
    // would end at the first NUL.
    const Case cases[] = {
        {"", ""},
        {"\x0A\xFF", "0AFF"},
        {"\x00\x7F\x80\xab"s, "007F80AB"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MakeHex(c.bytes), c.hex);
        // The pointer-and-length overload must give the same text as the string overload.
        EXPECT_EQ(MakeHex(c.bytes.data(), c.bytes.size()), c.hex);
    }
    const std::string hex = MakeHex(AllBytes());
    // 256 bytes at two digits each give 512 characters.
    ASSERT_EQ(hex.size(), 512u);
    EXPECT_EQ(hex.substr(0, 6), "000102");
    // 512 - 6 = 506, so this is the last three bytes, 0xFD, 0xFE and 0xFF.
    EXPECT_EQ(hex.substr(506), "FDFEFF");
}

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    // One trailing byte encodes to two characters plus "==", two bytes to three characters plus
    // "=", and three bytes to four characters with no padding.
    const Case cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        // The last two letters of the alphabet, with no URL-safe substitutes.
        {"\xFB\xFF\xBF", "+/+/"},
        {"\x00\x00"s, "AAA="},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Base64Encode(c.bytes), c.text);
        EXPECT_EQ(Base64DecodeChecked(c.text), c.bytes) << c.text;
        EXPECT_EQ(Base64Decode(c.text), c.bytes) << c.text;
    }
}

TEST(Base64, EveryByteValueAndEveryTailLengthRoundTrips) {
    const std::string bytes = AllBytes();
    // Lengths 250 to 256 leave every remainder modulo 3 (250 leaves 1, 251 leaves 2, 252 leaves 0)
    // while the input still holds nearly every byte value.
    for (std::size_t length = 250; length <= bytes.size(); ++length) {
        const std::string prefix = bytes.substr(0, length);
        const std::string text = Base64Encode(prefix);
        EXPECT_EQ(text.size() % 4, 0u);
        // The longest output, 344 characters for 256 bytes, must still be one unbroken line.
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
        EXPECT_EQ(Base64DecodeChecked(text), prefix) << length;
    }
}

TEST(Base64, InvalidTextIsRejectedWithoutReadingPastIt) {
    const std::string cases[] = {
        "Z",          // length 1
        "=",          // padding alone
        "Zg=",        // length not a multiple of four
        "====",       // a group of padding only
        "Z===",       // three padding characters
        "Zm=v",       // padding in the middle of a group
        "Zg==Zm9v",   // padding before the last group
        "Zh==",       // bits after the last byte
        "Zm9=",       // bits after the last byte
        "Zm9v\r\nYm", // line break
        "Zm9-",       // URL-safe alphabet
        "Zm 9",       // space
        "Zm9\x80",    // byte >= 0x80
        "Zm9\0"s,     // NUL
        "\xFF\xFF\xFF\xFF",
    };
    for (const std::string& text : cases) {
        // An exact-size heap copy, so the address sanitizer sees any read past the end.
        const std::vector<char> exact(text.begin(), text.end());
        // A view over the vector rather than the std::string, so no terminating NUL sits after the
        // last byte.
        const std::string_view view(exact.data(), exact.size());
        EXPECT_EQ(Base64DecodeChecked(view), std::nullopt) << text;
        EXPECT_EQ(Base64Decode(view), "") << text;
    }
}

namespace {

// `make` builds a fresh digest for each use, since a digest that has given its FinalDigest is not
// reused for other input.
struct DigestCase {
    const char* name;
    std::function<std::unique_ptr<IMessageDigest>()> make;
    std::string input;
    const char* hex;
};

std::vector<DigestCase> DigestCases() {
    const auto md5 = [] { return std::make_unique<CMD5>(); };
    const auto sha = [] { return std::make_unique<CSHA>(); };
    return {
        // RFC 1321 test suite.
        {"MD5", md5, "", "D41D8CD98F00B204E9800998ECF8427E"},
        {"MD5", md5, "a", "0CC175B9C0F1B6A831C399E269772661"},
        {"MD5", md5, "abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"MD5", md5, "message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"MD5", md5, "abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
        {"MD5", md5,
         "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57EDF4A22BE3C955AC49DA2E2107B67A"},
        // FIPS 180-1 examples.
        {"SHA-1", sha, "", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
        {"SHA-1", sha, "abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
        {"SHA-1", sha, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
        {"SHA-1", sha, std::string(1000000, 'a'), "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F"},
    };
}

} // namespace

TEST(MessageDigest, KnownVectorsInOnePieceAndInManyPieces) {
    for (const DigestCase& c : DigestCases()) {
        // The input is cut to 20 characters so the million-'a' case does not flood the failure
        // message.
        const std::string label = std::string(c.name) + " of " + c.input.substr(0, 20);
        auto whole = c.make();
        whole->AddData(c.input.data(), c.input.size());
        EXPECT_EQ(MakeHex(whole->FinalDigest()), c.hex) << label;

        // Uneven pieces cross the 64-byte block boundaries at changing offsets.
        auto pieces = c.make();
        std::size_t offset = 0;
        // Piece sizes run 1, 3, 7, 15, 31, 63, 127 and so on, starting at offsets 0, 1, 4, 11, 26,
        // 57, 120; the 63-byte piece at 57 crosses the first block boundary, and std::min clips
        // the last piece to what is left.
        for (std::size_t size = 1; offset < c.input.size(); size = size * 2 + 1) {
            const std::size_t take = std::min(size, c.input.size() - offset);
            pieces->AddData(c.input.data() + offset, take);
            offset += take;
        }
        EXPECT_EQ(MakeHex(pieces->FinalDigest()), c.hex) << label << " in pieces";
    }
}

TEST(MessageDigest, AfterTheDigestDataIsIgnoredAndTheDigestRepeats) {
    for (const DigestCase& c : DigestCases()) {
        // Only the "abc" rows are used: one MD5 and one SHA-1.
        if (c.input != "abc") {
            continue;
        }
        auto digest = c.make();
        digest->AddData("abc", 3);
        const std::string first = digest->FinalDigest();
        // Data added after FinalDigest must not change the second FinalDigest.
        digest->AddData("more", 4);
        EXPECT_EQ(digest->FinalDigest(), first) << c.name;
        EXPECT_EQ(MakeHex(first), c.hex) << c.name;
    }
}
