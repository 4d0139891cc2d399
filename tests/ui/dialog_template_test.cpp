// The bytes of in-memory dialog templates: header, control records, alignment, texts, overflow, and
// the settings and About layouts.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "ui/dialogs/dialog_template.h"
#include "ui/dialogs/product_info.h"
#include "ui/dialogs/dialog_layouts.h"
#include "ui/template_reader.h"

namespace {

// 16 KiB of bytes aligned to 4, so record offsets that are multiples of 4 from the block's start
// are also 4-byte aligned in memory.
struct alignas(4) Block {
    uint8_t bytes[16384];
};

// Only for ASCII text: each byte becomes one UTF-16 unit unchanged.
std::u16string u16(const char* ascii) {
    std::u16string s;
    for (; *ascii; ++ascii)
        s.push_back(static_cast<char16_t>(*ascii));
    return s;
}

// Writes one control of each class at the same place, x 5, y 10, size 30x14, reads the bytes back
// and checks every field; the y and height columns show the per-class row adjustments.
TEST(DialogTemplate, HeaderAndItemFieldsWithRowAdjustments) {
    Block block{};
    TemplateBuffer buffer{block.bytes, sizeof block.bytes, false};
    size_t at = dialog_begin_template(buffer, dialog_style::modal, 272, 114, "Title", 9, "Segoe UI");
    struct Case {
        uint16_t atom;
        uint32_t style;
        int16_t want_y, want_cy;
        const char* why;
    };
    // Example: a static written at y 10 with height 14 reads back at y 12 with height 12; an edit
    // reads back at y 10 with height 12.
    const Case cases[] = {
        {class_static, 0, 12, 12, "a static control moves down 2 and is 2 shorter"},
        {class_edit, 0x812002, 10, 12, "an edit control is 2 shorter"},
        {class_button, 0x10001, 10, 14, "a button keeps its place and size"},
        {class_combo_box, 0x10203, 10, 14, "a combo box keeps its place and size"},
        {class_list_box, 0xA10001, 10, 14, "a list box keeps its place and size"},
    };
    for (const Case& c : cases)
        at = dialog_add_item(buffer, at, "x", 77, c.atom, c.style, 5, 10, 30, 14);
    dialog_set_control_count(buffer, std::size(cases));
    ASSERT_FALSE(buffer.overflow);

    // The reader parses the bytes up to at; its end must come back equal to at, so nothing stray
    // follows the last record.
    const auto t = template_reader::read(block.bytes, at);
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.style, 0x80C808C0u);
    EXPECT_EQ(t.ex_style, 0u);
    EXPECT_EQ(t.count, std::size(cases));
    EXPECT_EQ(t.x, 0);
    EXPECT_EQ(t.y, 0);
    EXPECT_EQ(t.cx, 272);
    EXPECT_EQ(t.cy, 114);
    EXPECT_EQ(t.menu, 0);
    EXPECT_EQ(t.window_class, 0);
    EXPECT_EQ(t.title, u"Title");
    EXPECT_EQ(t.point_size, 9);
    EXPECT_EQ(t.font, u"Segoe UI");
    EXPECT_EQ(t.end, at);
    ASSERT_EQ(t.items.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& item = t.items[i];
        const Case& c = cases[i];
        // Every control comes back with the bits 0x50000000 added to the style it was given.
        EXPECT_EQ(item.style, c.style | 0x50000000u) << c.why;
        EXPECT_EQ(item.ex_style, 0u) << c.why;
        EXPECT_EQ(item.x, 5) << c.why;
        EXPECT_EQ(item.y, c.want_y) << c.why;
        EXPECT_EQ(item.cx, 30) << c.why;
        EXPECT_EQ(item.cy, c.want_cy) << c.why;
        EXPECT_EQ(item.id, 77) << c.why;
        // 0xFFFF before the class value marks it as a predefined class atom rather than a class
        // name string.
        EXPECT_EQ(item.class_marker, 0xFFFF) << c.why;
        EXPECT_EQ(item.class_atom, c.atom) << c.why;
        EXPECT_EQ(item.creation_data, 0) << c.why;
    }
}

// Thirteen statics whose texts exercise the UTF-8 to UTF-16 conversion, failures included; every
// record must still start on a 4-byte boundary whatever the length of the text before it.
TEST(DialogTemplate, RecordsStayAlignedAndTextsAreConverted) {
    Block block{};
    TemplateBuffer buffer{block.bytes, sizeof block.bytes, false};
    struct Case {
        const char* text;
        std::u16string want;
        const char* why;
    };
    // A text that cannot be converted is written as empty, and later records are still written
    // normally.
    const Case cases[] = {
        {"", u"", "empty text"},
        {nullptr, u"", "no text"},
        {"a", u"a", "one unit: the record ends off the 4-byte grid"},
        {"ab", u"ab", "two units"},
        {"abc", u"abc", "three units"},
        {"Caf\xC3\xA9", u"Caf\u00E9", "two-byte sequence"},
        {"\xE2\x82\xAC 5", u"\u20AC 5", "three-byte sequence"},
        {"\xF0\x9F\x8E\xA5", u"\U0001F3A5", "four-byte sequence becomes a surrogate pair"},
        {"bad \xC3", u"", "truncated sequence is unconvertible"},
        {"bad \xFF", u"", "invalid lead byte is unconvertible"},
        {"\xC0\xAF", u"", "overlong form is unconvertible"},
        {"\xED\xA0\x80", u"", "encoded surrogate is unconvertible"},
        {"odd", u"odd", "after the failures the writer goes on"},
    };
    // Odd-length titles in the header too.
    size_t at = dialog_begin_template(buffer, dialog_style::modal, 10, 10, "T\xC3\xA9", 9, "Segoe UI");
    for (const Case& c : cases) {
        const size_t before = at;
        at = dialog_add_item(buffer, at, c.text, 1, class_static, 0, 0, 0, 10, 14);
        // Each item must move the position forward, even for a null or unconvertible text.
        EXPECT_GT(at, before) << c.why;
    }
    dialog_set_control_count(buffer, std::size(cases));
    ASSERT_FALSE(buffer.overflow);
    const auto t = template_reader::read(block.bytes, at);
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.title, u"T\u00E9");
    ASSERT_EQ(t.items.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Offsets count from the block's start; with alignas(4) that is also alignment in memory.
        EXPECT_EQ(t.items[i].offset % 4, 0u) << cases[i].why;
        EXPECT_EQ(t.items[i].text, cases[i].want) << cases[i].why;
        EXPECT_EQ(t.items[i].creation_data, 0) << cases[i].why;
    }
}

TEST(DialogTemplate, ARecordThatDoesNotFitIsNotWritten) {
    // 68 bytes of buffer inside a block whose remainder must stay untouched.
    Block block;
    // Every byte is set to 0xAB so that any write beyond the 68-byte limit shows up.
    std::memset(block.bytes, 0xAB, sizeof block.bytes);
    TemplateBuffer buffer{block.bytes, 68, false};
    size_t at = dialog_begin_template(buffer, dialog_style::modal, 10, 10, "T", 9, "F");
    ASSERT_FALSE(buffer.overflow);
    at = dialog_add_item(buffer, at, "short", 1, class_button, 0, 0, 0, 1, 1);
    ASSERT_FALSE(buffer.overflow) << "header 32 bytes + record 36 bytes fill exactly 68";
    EXPECT_EQ(at, 68u);
    // No bytes remain, so even an empty-text record sets overflow and returns the position
    // unchanged.
    const size_t after = dialog_add_item(buffer, at, "", 2, class_button, 0, 0, 0, 1, 1);
    EXPECT_TRUE(buffer.overflow);
    EXPECT_EQ(after, at);
    // ASSERT stops at the first changed byte instead of reporting thousands of failures.
    for (size_t i = 68; i < sizeof block.bytes; ++i)
        ASSERT_EQ(block.bytes[i], 0xAB) << "byte " << i;

    // 16 bytes cannot hold the header, so the begin call returns 0 and sets overflow.
    TemplateBuffer tiny{block.bytes, 16, false};
    EXPECT_EQ(dialog_begin_template(tiny, dialog_style::modal, 1, 1, "Title", 9, "Segoe UI"), 0u);
    EXPECT_TRUE(tiny.overflow);
}

TEST(DialogTemplate, Utf8ConversionRespectsCapacity) {
    uint16_t out[4];
    // Three units plus the terminator fit in four; the return counts only the text.
    EXPECT_EQ(utf8_to_utf16_units("abc", out, 4), 3);
    EXPECT_EQ(out[3], 0);
    EXPECT_EQ(utf8_to_utf16_units("abcd", out, 4), -1) << "needs a fifth unit for the terminator";
    // After a failure the output starts with a terminator, so the destination reads as empty.
    EXPECT_EQ(out[0], 0);
    // "ab" plus the surrogate pair needs five units with the terminator, one more than the
    // capacity.
    EXPECT_EQ(utf8_to_utf16_units("ab\xF0\x9F\x8E\xA5", out, 4), -1) << "a surrogate pair must not be split";
    EXPECT_EQ(utf8_to_utf16_units("x", out, 0), -1);
}

class SettingsTemplate : public ::testing::Test {
  protected:
    // The settings template is built and parsed again for each test; an ASSERT failing in SetUp
    // skips the test body.
    void SetUp() override {
        TemplateBuffer buffer{block.bytes, settings_template_capacity, false};
        end = build_settings_template(settings_descriptor, buffer);
        ASSERT_FALSE(buffer.overflow);
        ASSERT_GT(end, 0u);
        t = template_reader::read(block.bytes, end);
        ASSERT_TRUE(t.ok);
    }
    Block block{};
    size_t end = 0;
    template_reader::Template t;
};

TEST_F(SettingsTemplate, HeaderAndControlCount) {
    // 76 records in all; with 51 distinct named ids checked below, the remaining 25 carry the id
    // 0xFFFF.
    EXPECT_EQ(t.count, 76);
    EXPECT_EQ(t.items.size(), 76u);
    EXPECT_EQ(t.end, end) << "the count in the header covers every record written";
    EXPECT_EQ(t.style, 0x80C808C0u);
    EXPECT_EQ(t.cx, 286);
    EXPECT_EQ(t.cy, 490);
    EXPECT_EQ(t.point_size, 9);
    EXPECT_EQ(t.font, u"Segoe UI");
    // The 21 units are "Vorlith " (8), the version text and " (" (2), so this comparison holds
    // only while product_version_text is 11 units long.
    EXPECT_EQ(t.title.substr(0, 21), u"Vorlith " + u16(product_version_text) + u" (");
    for (const auto& item : t.items) {
        EXPECT_EQ(item.offset % 4, 0u) << "record at " << item.offset;
        // Every record carries both bits of 0x50000000.
        EXPECT_EQ(item.style & 0x50000000u, 0x50000000u);
    }
}

// Checks class, place, size and style for a sample of settings controls; those with id 0xFFFF are
// looked up by their text.
TEST_F(SettingsTemplate, PositionsOfTheLayout) {
    struct Case {
        uint16_t id;
        const char* text; // used when id is 0xFFFF
        uint16_t atom;
        int16_t x, y, cx, cy;
        uint32_t style;
    };
    const Case cases[] = {
        {1, nullptr, class_button, 10, 468, 50, 14, 0x10001},
        {2, nullptr, class_button, 64, 468, 50, 14, 0x10000},
        {3, nullptr, class_button, 118, 468, 50, 14, 0x10000},
        {1050, nullptr, class_button, 172, 468, 50, 14, 0x10000},
        {1051, nullptr, class_button, 226, 468, 50, 14, 0x10000},
        {20, nullptr, class_button, 8, 14, 120, 14, 0x10003},
        {60, nullptr, class_button, 8, 70, 56, 14, 0x10003},
        {61, nullptr, class_combo_box, 68, 70, 60, 14, 0x10203},
        {0xFFFF, "Start Delay (sec)", class_static, 8, 86, 76, 12, 0},
        {70, nullptr, class_edit, 88, 84, 40, 12, 0x812002},
        {100, nullptr, class_edit, 140, 14, 118, 12, 0x810080},
        {101, nullptr, class_button, 262, 15, 14, 11, 0x10000},
        {130, nullptr, class_button, 140, 84, 92, 14, 0x10003},
        {131, nullptr, class_edit, 236, 84, 42, 12, 0x812002},
        {141, nullptr, class_edit, 236, 98, 42, 12, 0x812002},
        {205, nullptr, class_combo_box, 76, 126, 68, 14, 0x10203},
        {370, nullptr, class_combo_box, 220, 238, 58, 14, 0x10203},
        {400, nullptr, class_button, 76, 292, 202, 14, 0x10000},
        {430, nullptr, class_button, 76, 334, 202, 14, 0x10000},
        {161, nullptr, class_button, 8, 376, 110, 14, 0x10000},
        {1056, nullptr, class_static, 150, 450, 126, 12, 0x102},
        {0xFFFF, "Shor&tcuts", class_button, 4, 282, 278, 70, 0x7},
        {390, nullptr, class_button, 8, 408, 270, 14, 0x10003},
        {280, nullptr, class_button, 8, 422, 270, 14, 0x10003},
        {0xFFFF, "For video editors", class_button, 4, 398, 278, 46, 0x7},
    };
    for (const Case& c : cases) {
        const auto* item =
            c.id == 0xFFFF ? template_reader::find_text(t, u16(c.text)) : template_reader::find(t, c.id);
        ASSERT_NE(item, nullptr) << c.id << " " << (c.text ? c.text : "");
        EXPECT_EQ(item->class_atom, c.atom) << c.id;
        EXPECT_EQ(item->x, c.x) << c.id;
        EXPECT_EQ(item->y, c.y) << c.id;
        EXPECT_EQ(item->cx, c.cx) << c.id;
        EXPECT_EQ(item->cy, c.cy) << c.id;
        EXPECT_EQ(item->style, c.style | 0x50000000u) << c.id;
    }
    EXPECT_EQ(template_reader::find(t, 161)->text, u"Delete diagnostic logs");
    EXPECT_EQ(template_reader::find(t, 1056)->text, u"Check For Updates");
    EXPECT_EQ(template_reader::find(t, 101)->text, u"...");
    EXPECT_EQ(template_reader::find(t, 400)->text, u"") << "shortcut buttons carry no text";
}

// Each named id must occur once and, except 1056, carry 0x10000; the set of ids must equal the 51
// listed, and records with id 0xFFFF are skipped.
TEST_F(SettingsTemplate, EveryIdAppearsOnceAndEveryInputIsATabStop) {
    std::set<uint16_t> ids;
    for (const auto& item : t.items) {
        if (item.id == 0xFFFF) continue;
        EXPECT_TRUE(ids.insert(item.id).second) << "duplicate id " << item.id;
        if (item.id != 1056) {
            EXPECT_TRUE(item.style & 0x10000) << "id " << item.id << " lacks WS_TABSTOP";
        }
    }
    // Every control the dialog code fills or reads.
    const uint16_t expected[] = {1,   2,   3,   20,  30,  40,  50,  60,  61,  70,   80,   90,  91,
                                 100, 101, 110, 120, 130, 131, 140, 141, 160, 161,  200,  205, 210,
                                 220, 230, 240, 250, 260, 270, 280, 300, 310, 311,  320,  330, 340,
                                 350, 360, 370, 380, 390, 400, 410, 420, 430, 1050, 1051, 1056};
    EXPECT_EQ(ids, std::set<uint16_t>(std::begin(expected), std::end(expected)));
}

// The About template must fit about_template_capacity with ten controls in order, and a 1024-byte
// buffer must return 0 with overflow set.
TEST(AboutTemplate, FitsItsBlockWithTenControls) {
    Block block{};
    TemplateBuffer buffer{block.bytes, about_template_capacity, false};
    const size_t end = build_about_template(buffer);
    ASSERT_FALSE(buffer.overflow);
    ASSERT_GT(end, 0u);
    EXPECT_LE(end, about_template_capacity);
    const auto t = template_reader::read(block.bytes, end);
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.style, 0x80C808C8u);
    EXPECT_EQ(t.title, u"About Vorlith");
    EXPECT_EQ(t.cx, 300);
    EXPECT_EQ(t.cy, 264);
    ASSERT_EQ(t.count, 10);
    const int16_t want_y[] = {12, 26, 42, 54, 66, 84, 194, 206, 218, 234}; // statics moved down by 2
    for (size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(t.items[i].y, want_y[i]) << "control " << i + 1;
        EXPECT_EQ(t.items[i].offset % 4, 0u);
        // The first nine are statics spanning x 8 to 292 in the 300-wide dialog; the tenth is the
        // Close button.
        if (i < 9) {
            EXPECT_EQ(t.items[i].x, 8);
            EXPECT_EQ(t.items[i].cx, 284);
            EXPECT_EQ(t.items[i].class_atom, class_static);
        }
    }
    EXPECT_EQ(t.items[0].text, u"Vorlith");
    EXPECT_EQ(t.items[1].text, u"Version: " + u16(product_version_text));
    EXPECT_EQ(t.items[3].id, about_link_first_id);
    EXPECT_EQ(t.items[3].text, u16(about_first_link));
    EXPECT_EQ(t.items[8].id, about_link_second_id);
    EXPECT_EQ(t.items[3].style & 0x100u, 0x100u) << "links notify clicks";
    // The sixth control is the tall one: 102 units from y 84 down to 186, leaving 8 units before
    // the next static at 194.
    EXPECT_EQ(t.items[5].cy, 102);
    const auto& close = t.items[9];
    EXPECT_EQ(close.id, 1);
    EXPECT_EQ(close.text, u"Close");
    // x 110 with width 80 centres Close in the 300-unit dialog: 110 + 80 + 110 = 300.
    EXPECT_EQ(close.x, 110);
    EXPECT_EQ(close.cx, 80);
    EXPECT_EQ(close.cy, 16);
    EXPECT_EQ(close.style & 0xFu, 1u) << "BS_DEFPUSHBUTTON";

    TemplateBuffer small{block.bytes, 1024, false};
    EXPECT_EQ(build_about_template(small), 0u);
    EXPECT_TRUE(small.overflow) << "a block too small is reported, not overrun";
}

// Five controls in order: two statics with id 0xFFFF, the list (1052), Copy (1053) and Close (1).
TEST(DonateTemplate, FiveControlsAsLaidOut) {
    Block block{};
    TemplateBuffer buffer{block.bytes, donate_template_capacity, false};
    const size_t end = build_donate_template(buffer);
    ASSERT_GT(end, 0u);
    const auto t = template_reader::read(block.bytes, end);
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.style, 0x80C808C0u);
    EXPECT_EQ(t.title, u"Donate to Vorlith");
    EXPECT_EQ(t.cx, 244);
    EXPECT_EQ(t.cy, 182);
    ASSERT_EQ(t.count, 5);
    struct Case {
        uint16_t id, atom;
        int16_t x, y, cx, cy;
        uint32_t style;
    };
    // Copy ends at x 176 and Close runs from 180 to 236, where the 228-wide list and statics
    // starting at x 8 also end.
    const Case cases[] = {
        {0xFFFF, class_static, 8, 12, 228, 28, 0},        {0xFFFF, class_static, 8, 48, 228, 12, 0},
        {1052, class_list_box, 8, 68, 228, 88, 0xA10001}, {1053, class_button, 120, 160, 56, 14, 0x10000},
        {1, class_button, 180, 160, 56, 14, 0x10001},
    };
    for (size_t i = 0; i < 5; ++i) {
        const auto& item = t.items[i];
        EXPECT_EQ(item.id, cases[i].id) << i;
        EXPECT_EQ(item.class_atom, cases[i].atom) << i;
        EXPECT_EQ(item.x, cases[i].x) << i;
        EXPECT_EQ(item.y, cases[i].y) << i;
        EXPECT_EQ(item.cx, cases[i].cx) << i;
        EXPECT_EQ(item.cy, cases[i].cy) << i;
        EXPECT_EQ(item.style, cases[i].style | 0x50000000u) << i;
    }
    EXPECT_EQ(t.items[1].text, u"Select a coin and click Copy to copy only the address.");
    EXPECT_EQ(t.items[3].text, u"Copy");
    EXPECT_EQ(t.items[4].text, u"Close");
}

} // namespace
