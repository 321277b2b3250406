// Text fitting: whole texts, "..." endings, and the narrowest columns.
#include "report/text_fit.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <gtest/gtest.h>

namespace tkv {
namespace {

// A font where every character has a width of its own: '.' is 2, 'W' 10, anything else 5.
int fakeWidth(QStringView s) {
    int w = 0;
    for (QChar c : s)
        w += c == u'.' ? 2 : c == u'W' ? 10 : 5;
    return w;
}

struct FitCase {
    const char* text;
    int room;
    const char* expected;
};

void PrintTo(const FitCase& c, std::ostream* os) {
    *os << '"' << c.text << "\" in " << c.room;
}

class FitTable : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitTable, FitsAsDrawn) {
    const FitCase& c = GetParam();
    EXPECT_EQ(fitText(QString::fromUtf8(c.text), c.room, fakeWidth), QString::fromUtf8(c.expected))
        << c.text << " in " << c.room;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FitTable,
    ::testing::Values(FitCase{"", 0, ""},                       // nothing to fit
                      FitCase{"index.html", 47, "index.html"},  // exactly fits: drawn whole
                      FitCase{"index.html", 46, "index.ht..."}, // one unit short: longest start
                      FitCase{"abcdef", 30, "abcdef"},
                      FitCase{"abcdefg", 29, "abcd..."}, // 20 + 6 = 26 <= 29, "abcde..." 31
                      FitCase{"abcdefg", 11, "a..."},    // exactly the first char + "..."
                      FitCase{"abcdefg", 10, "a.."},     // one dot dropped
                      FitCase{"abcdefg", 7, "a."},       // two dots dropped
                      FitCase{"abcdefg", 5, "a"},        // all three dots dropped
                      FitCase{"abcdefg", 1, "a"},        // first character always stays
                      FitCase{"abcdefg", 0, "a"},
                      FitCase{"W", 3, "W"},        // a single character stays whole
                      FitCase{"Wab", 15, "W.."})); // 10 + 4 fits, 10 + 6 not

TEST(FitText, ShortenedTextNeverWiderThanRoomUnlessOnlyFirstCharLeft) {
    const QString text = QStringLiteral("www.example.com/images/very/long/path");
    for (int room = 0; room <= fakeWidth(text) + 5; ++room) {
        const QString fitted = fitText(text, room, fakeWidth);
        ASSERT_FALSE(fitted.isEmpty());
        EXPECT_TRUE(fakeWidth(fitted) <= room || fitted == text.left(1)) << room;
        // The fitted text is a start of the text, possibly followed by dots.
        QString core = fitted;
        while (core.size() > 1 && core.endsWith(u'.') && !text.startsWith(core))
            core.chop(1);
        EXPECT_TRUE(text.startsWith(core)) << fitted.toStdString();
        if (room >= fakeWidth(text)) {
            EXPECT_EQ(fitted, text);
        } else {
            EXPECT_NE(fitted, text);
        }
    }
}

TEST(FitText, OneCharacterColumnWithRealFont) {
    // A column as wide as one "0" of the view's font keeps the first character and what fits of
    // the dots after it.
    QFont font = QGuiApplication::font();
    const QFontMetrics fm(font);
    auto width = [&](QStringView s) { return fm.horizontalAdvance(s.toString()); };
    const int room = fm.horizontalAdvance(u'0');
    const QString fitted = fitText(QStringLiteral("index.html"), room, width);
    ASSERT_FALSE(fitted.isEmpty());
    EXPECT_EQ(fitted.at(0), u'i');
    EXPECT_LE(fitted.size(), 4);
    EXPECT_TRUE(QStringLiteral("i...").startsWith(fitted));
    // Whatever dots remain fit; a lone first character is kept even when it does not.
    if (fitted.size() > 1) {
        EXPECT_LE(width(fitted), room);
    }
}

TEST(FitText, KeepsSurrogatePairsWhole) {
    const QString text = QString::fromUtf8("a\xF0\x9F\x98\x80"
                                           "bcdef"); // a, emoji, bcdef
    auto units = [](QStringView s) { return int(s.size()) * 5; };
    const QString fitted = fitText(text, 5 * 5, units); // room for 5 code units
    // "a" + half an emoji + "..." would be 5 units; the pair must not be split.
    EXPECT_EQ(fitted, QStringLiteral("a..."));
}

} // namespace
} // namespace tkv
