/*
 * Pins down how notification markup becomes plain text: known tags vanish or turn into a line feed
 * or alt text, references are decoded, and whatever is not recognised stays as written. One table
 * drives whole strings through strip_markup, while the second test gives decode_entities bare
 * reference names, without the ampersand and semicolon.
 */
#include "notifications/markup.hpp"

#include <gtest/gtest.h>

namespace trv {
namespace {

TEST(NotificationMarkup, StripsKnownTagsAndDecodesReferences)
{
    struct Case {
        const char* name;
        std::string input;
        std::string output;
    };
    // Text is read once from left to right, which decides several rows. In "&amp;lt;" the decoded
    // ampersand is not joined with "lt;" again, so the result is "&lt;". An open reference
    // swallows a following tag until white space ends it. The NUL row needs std::string(1, '\0'),
    // because a plain literal would end at the NUL and compare as empty.
    const Case cases[] = {
        { "bold, reference, italic", "<b>Hi</b> &amp; <i>you</i>", "Hi & you" },
        { "br plain, self-closing, closing", "a<br>b<br/>c</br>d", "a\nb\nc\nd" },
        { "upper-case bold", "<B>x</B>", "x" },
        { "span with attributes", "<span weight=\"bold\">x</span>", "x" },
        { "unknown element kept", "<div>x</div>", "<div>x</div>" },
        { "space after <", "< b>x", "< b>x" },
        { "empty tag kept", "<>x", "<>x" },
        { "img alt with references", "<img src=\"a.png\" alt=\"&lt;1&gt;\"/>", "<1>" },
        { "img alt in apostrophes after spaces", "<img alt = 'pic'>", "pic" },
        { "img without alt", "<img src=\"a.png\">", "" },
        { "img alt unclosed", "<img alt=\"pic>", "" },
        { "img alt not after a space", "<img xalt=\"no\" alt=\"yes\">", "yes" },
        { "img alt not quoted, later one quoted", "<img alt=x alt=\"y\">", "y" },
        { "img alt with < inside", "<img alt=\"a<b\">", "a<b" },
        { "lone & and space", "a & b", "a & b" },
        { "a tag inside an unclosed reference stays", "&<b>x</b>", "&<b>x</b>" },
        { "white space ends a reference, the tag after it is read", "& <b>x</b>", "& x" },
        { "named and numeric", "&nbsp;&#65;&#x41;&#+65;", "\u00A0AAA" },
        { "refused references stay", "&#-65;&#xD800;&AMP;&#;&#x;", "&#-65;&#xD800;&AMP;&#;&#x;" },
        { "sixteen letters looked up", "&abcdefghijklmnop;", "&abcdefghijklmnop;" },
        { "seventeen letters given up", "&abcdefghijklmnopq;", "&abcdefghijklmnopq;" },
        { "unclosed tag at the end", "<b", "<b" },
        { "reference at the end", "&amp", "&amp" },
        { "decoded text not read again", "&amp;lt;", "&lt;" },
        { "white space kept", "  a \t b  ", "  a \t b  " },
        { "NUL reference", "&#0;", std::string(1, '\0') },
        { "non-ASCII space ends a name", "&amp\u00A0;", "&amp\u00A0;" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(strip_markup(c.input), c.output);
    }
}

TEST(NotificationMarkup, DecodesReferenceNames)
{
    EXPECT_EQ(decode_entities("quot"), "\"");
    EXPECT_EQ(decode_entities("apos"), "'");
    EXPECT_EQ(decode_entities("#x1F600"), "\U0001F600");
    EXPECT_EQ(decode_entities("#X10FFFF"), "\U0010FFFF");
    // One past U+10FFFF, the last code point.
    EXPECT_EQ(decode_entities("#x110000"), std::nullopt);
    // This is 2 to the power of 32: a value cut to 32 bits would become 0 and pass as NUL, so
    // overflow has to be refused.
    EXPECT_EQ(decode_entities("#4294967296"), std::nullopt);
    EXPECT_EQ(decode_entities("#x+41"), "A");
    // Names are case-sensitive, while the x of a hexadecimal number may be upper or lower case.
    EXPECT_EQ(decode_entities("Lt"), std::nullopt);
}

}  // namespace
}  // namespace trv
