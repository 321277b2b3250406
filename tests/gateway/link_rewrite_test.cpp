// Link rewriting of fetched text bodies: line re-joining, the NUL cut, the case rules.
#include "gateway/link_rewrite.h"

#include <gtest/gtest.h>
#include <random>
#include <string>

namespace tkv {
namespace {

using namespace std::string_literals;

const std::string kPrefix = "http://127.0.0.1:81/!!!!REDIR!!!!/";

// Straightforward model of the same rules, one line at a time, for comparison with the fast scan.
std::string modelRewrite(const std::string& raw, const std::string& prefix) {
    const std::string text = raw.substr(0, raw.find('\0'));
    std::string joined;
    size_t i = 0;
    while (i < text.size()) {
        size_t j = i;
        while (j < text.size() && text[j] != '\r' && text[j] != '\n')
            ++j;
        joined += text.substr(i, j - i) + "\r\n";
        if (j < text.size() && text[j] == '\r') ++j;
        if (j < text.size() && text[j] == '\n') ++j;
        i = j;
    }
    std::string out;
    for (size_t k = 0; k < joined.size();) {
        std::string word = joined.substr(k, 7);
        for (char& c : word)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (word == "http://") {
            out += prefix;
            k += 7;
        } else {
            out += joined[k++];
        }
    }
    return out;
}

TEST(RewriteText, LinesAndLinks) {
    struct Case {
        std::string raw;
        std::string expected;
    };
    const std::string P = kPrefix;
    const Case cases[] = {
        {"", ""},
        {"abc", "abc\r\n"},
        {"abc\r\n", "abc\r\n"},
        {"a\nb\n", "a\r\nb\r\n"},
        {"a\rb\r\n\nc", "a\r\nb\r\n\r\nc\r\n"},
        {"a\n\r", "a\r\n\r\n"},
        {"\n", "\r\n"},
        {"x\0http://a"s, "x\r\n"},
        {"\0abc"s, ""},
        {"<a href=\"http://a.com/\">", "<a href=\"" + P + "a.com/\">\r\n"},
        {"HTTP://B and Http://c and hTtP://d", P + "B and " + P + "c and " + P + "d\r\n"},
        {"https://secure/ stays", "https://secure/ stays\r\n"},
        {"http:/x http: ttp://y :// http:", "http:/x http: ttp://y :// http:\r\n"},
        {"xhttp://y", "x" + P + "y\r\n"},
        {"http://http://", P + P + "\r\n"},
        {"http://a\nhttp://b", P + "a\r\n" + P + "b\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rewriteText(c.raw, kPrefix), c.expected) << c.raw;
}

TEST(RewriteText, MatchesModelOnRandomBodies) {
    // Links and line ends at every offset around the 16-byte blocks of the fast scan.
    const std::string alphabet = "abhttpHTP:/\r\n\0"s; // NUL last: kept rare
    std::mt19937 random(12345);
    TextBuffer out;
    for (int round = 0; round < 3000; ++round) {
        std::string raw;
        const size_t length = random() % 200;
        while (raw.size() < length) {
            if (random() % 6 == 0)
                raw += (random() % 2) ? "http://" : "HtTp://";
            else
                raw += alphabet[random() %
                                (random() % 8 == 0 ? alphabet.size() : alphabet.size() - 1)];
        }
        const std::string prefix = (round % 2) ? kPrefix : "@";
        rewriteText(raw, prefix, out); // reused storage, as a caller looping over bodies does
        ASSERT_EQ(out.view(), modelRewrite(raw, prefix)) << "round " << round;
    }
}

TEST(RewriteLinks, RewritesOnlyTextThatHoldsALowerCaseLink) {
    struct Case {
        std::string fileType;
        std::string body;
        std::string expected;
        bool rewritten;
    };
    const std::string P = kPrefix;
    const Case cases[] = {
        {"text/html", "a http://x\nb", "a " + P + "x\r\nb\r\n", true},
        {"text/css", "url(http://x/i.png)", "url(" + P + "x/i.png)\r\n", true},
        {"text/plain", "see http://x\n", "see " + P + "x\r\n", true},
        // Upper-case links alone do not trigger the rewrite; with a lower-case one they go too.
        {"text/html", "HTTP://X only\n", "HTTP://X only\n", false},
        {"text/html", "HTTP://X and http://y\n", P + "X and " + P + "y\r\n", true},
        {"application/x-javascript", "var u = 'http://x';\n", "var u = 'http://x';\n", false},
        {"image/gif", "GIF89a http://x\n\0\1"s, "GIF89a http://x\n\0\1"s, false},
        {"TEXT/HTML", "http://x\n", "http://x\n", false},
        {"", "http://x\n", "http://x\n", false},
        {"text/html", "https://x\n", "https://x\n", false},
        // A NUL before the first link keeps the bytes; after it, the text is cut there.
        {"text/html", "a\0 http://x\n"s, "a\0 http://x\n"s, false},
        {"text/html", "http://x\0tail\n"s, P + "x\r\n", true},
    };
    for (const Case& c : cases) {
        TextBuffer out;
        const bool rewritten = rewriteLinks(c.body, c.fileType, kPrefix, out);
        EXPECT_EQ(rewritten, c.rewritten) << c.fileType << " " << c.body;
        EXPECT_EQ(rewritten ? std::string(out.view()) : c.body, c.expected)
            << c.fileType << " " << c.body;
    }
}

} // namespace
} // namespace tkv
